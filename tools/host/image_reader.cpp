/*
 * Loads an image file and picks its decoder from the first bytes, so the file name's extension
 * plays no part. The size check beside it holds the limits on sides and pixel count in one place.
 */
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "host_error.h"
#include "file_reading.h"
#include "image.h"

namespace inkweave::host {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The size is compared first, so that a file shorter than the signature is not read past its end.
bool startsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

}  // namespace

void checkImageSize(int64_t width, int64_t height, const std::string& where) {
  if (width < 1 || height < 1) throw HostError(Failure::Input, where + ": the image has no pixels");
  // The sides are tested before the product, which is therefore at most 2^30 and cannot overflow.
  // 32768 x 2048 is exactly the 67108864 pixels allowed; 32768 x 2049 is refused, though both
  // sides are within range.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    throw HostError(Failure::Input, where + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels, too large; images up to " + std::to_string(kMaxImageSide) +
                                    " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels are read");
  }
}

Image readImage(const std::string& path) {
  const std::vector<uint8_t> bytes = readInputBytes(path, "image", kMaxImageFileBytes);
  const std::string where = inputName(path);
  if (bytes.empty()) throw HostError(Failure::Input, where + ": the file is empty, not an image");
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return decodePng(bytes, where);
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return decodeJpeg(bytes, where);
  // Classic TIFF in either byte order, and BigTIFF.
  if (startsWith(bytes, {'I', 'I', 42, 0}) || startsWith(bytes, {'M', 'M', 0, 42}) ||
      startsWith(bytes, {'I', 'I', 43, 0}) || startsWith(bytes, {'M', 'M', 0, 43})) {
    return decodeTiff(bytes, where);
  }
  // The digit after P selects the netpbm variant, 1 to 7; P8 falls through to the error below.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return decodeNetpbm(bytes, where);
  throw HostError(Failure::Input, where + ": not a PNG, JPEG, TIFF or netpbm (PBM, PGM, PPM, PAM) image");
}

}  // namespace inkweave::host
