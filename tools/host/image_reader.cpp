#include <png.h>

#include <cstring>

#include "host_error.h"
#include "file_reading.h"
#include "image.h"

namespace inkweave::host {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Frees libpng's read state however decoding ends.
class PngImage {
 public:
  PngImage() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image& get() { return image_; }

 private:
  png_image image_;
};

}  // namespace

void checkImageSize(int64_t width, int64_t height, const std::string& where) {
  if (width < 1 || height < 1) throw HostError(Failure::Input, where + ": the image has no pixels");
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    throw HostError(Failure::Input, where + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels, too large; images up to " + std::to_string(kMaxImageSide) +
                                    " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels are read");
  }
}

// PNG through libpng's simplified interface: any bit depth and colour type,
// converted to 8-bit sRGB, alpha composed over white.
Image decodePng(std::span<const uint8_t> bytes, const std::string& where) {
  PngImage png;
  png_image& image = png.get();
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    throw HostError(Failure::Input, where + ": unreadable PNG: " + image.message);
  }
  checkImageSize(image.width, image.height, where);
  image.format = PNG_FORMAT_RGB;
  Image out;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  const png_color white = {255, 255, 255};
  if (png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr) == 0) {
    throw HostError(Failure::Input, where + ": truncated or corrupt PNG: " + image.message);
  }
  return out;
}

Image readImage(const std::string& path) {
  const std::vector<uint8_t> bytes = readInputBytes(path, "image", kMaxImageFileBytes);
  if (bytes.empty()) throw HostError(Failure::Input, path + ": the file is empty, not an image");
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return decodePng(bytes, path);
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return decodeNetpbm(bytes, path);
  throw HostError(Failure::Input, path + ": not a PNG or netpbm (PBM, PGM, PPM, PAM) image");
}

}  // namespace inkweave::host
