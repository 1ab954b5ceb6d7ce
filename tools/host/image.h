// Images read from files: 8-bit RGB, alpha already laid over white paper.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inkweave::host {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// Largest image read: each side and the pixel count.
inline constexpr int32_t kMaxImageSide = 32768;
inline constexpr int64_t kMaxImagePixels = int64_t{64} << 20;
inline constexpr uint64_t kMaxImageFileBytes = uint64_t{1} << 30;

// Reads a PNG, JPEG, TIFF or netpbm (PBM, PGM, PPM, PAM) image, told apart by
// their first bytes, with the colours of an embedded ICC profile converted to
// sRGB. Throws HostError(Failure::Input) naming the file and the fault.
Image readImage(const std::string& path);

// Checks a size against the limits above; `where` names the file.
void checkImageSize(int64_t width, int64_t height, const std::string& where);

// The decoders of each format; `where` names the file in messages.
Image decodePng(std::span<const uint8_t> bytes, const std::string& where);
Image decodeJpeg(std::span<const uint8_t> bytes, const std::string& where);
Image decodeTiff(std::span<const uint8_t> bytes, const std::string& where);
Image decodeNetpbm(std::span<const uint8_t> bytes, const std::string& where);

}  // namespace inkweave::host
