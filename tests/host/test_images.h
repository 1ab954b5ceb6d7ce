// Image files and colour profiles made in memory by the libraries the host
// library reads them with: PNG, JPEG and TIFF encoders with an embedded ICC
// profile, and profiles built with Little CMS whose effect on colours is known
// from how they are made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace inkweave::host_test {

// Pixels to encode: `channels` 8-bit samples a pixel (1 grey, 2 grey and
// alpha, 3 RGB, 4 RGB and alpha, or CMYK for JPEG), rows top to bottom.
struct Pixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 3;
  std::vector<uint8_t> samples;
};

// Random samples, `channels` a pixel, for the lossless formats: any pixel out
// of place shows.
Pixels noise(int32_t width, int32_t height, int32_t channels, uint32_t seed);

// Flat 8 x 8 blocks side by side, one a colour, so that JPEG keeps them
// nearly exact: red, green, blue, mid grey, white, black, orange.
Pixels swatches();
// The same with an opacity for each block: opaque, half, clear and between.
Pixels swatchesWithAlpha();
// The swatches' grey values, (299 R + 587 G + 114 B) / 1000.
Pixels greySwatches();
// The swatches as inverted CMYK (255 is no ink): black is taken out
// first, the three inks make up the rest.
Pixels invertedCmykSwatches();

struct PngOptions {
  int32_t bitDepth = 8;  // 8 or 16
  bool palette = false;  // colours (and alpha) through a palette and tRNS
  bool interlaced = false;
  std::vector<uint8_t> profile = {};  // iCCP
  double gamma = 0;                   // gAMA, when not 0
};
std::vector<uint8_t> encodePng(const Pixels& pixels, const PngOptions& options = {});

// Quality 95 without chroma subsampling, baseline or progressive; 4 channels
// are written as CMYK as given, with the APP14 marker that says they are
// inverted. The profile goes into APP2 markers.
std::vector<uint8_t> encodeJpeg(const Pixels& pixels, const std::vector<uint8_t>& profile = {},
                                bool progressive = false);

struct TiffOptions {
  int32_t bitDepth = 8;  // 8 or 16
  bool bigEndian = false;
  std::vector<uint8_t> profile = {};  // TIFFTAG_ICCPROFILE
};
// LZW-compressed, in one strip; alpha is unassociated.
std::vector<uint8_t> encodeTiff(const Pixels& pixels, const TiffOptions& options = {});

// Little CMS's sRGB.
std::vector<uint8_t> srgbProfile();
// An RGB profile whose red primary is sRGB's green and whose green is sRGB's
// red, with linear tone curves: device (r, g, b) is linear sRGB (g, r, b).
std::vector<uint8_t> swappedPrimariesProfile();
// A grey profile with a linear tone curve: device g is linear light g.
std::vector<uint8_t> linearGreyProfile();
// A CMYK profile in which cyan ink looks as magenta does and magenta as cyan:
// inks (c, m, y, k) show as sRGB ((1 - m)(1 - k), (1 - c)(1 - k), (1 - y)(1 - k)).
std::vector<uint8_t> swappedInksProfile();

// The sRGB encoding of linear light 0 to 1, as 0 to 255, and back.
int32_t srgbEncoded(double linear);
double linearOf(int32_t srgb);

// An image file in a scratch folder, removed afterwards.
class ImageFile {
 public:
  ImageFile(const std::vector<uint8_t>& bytes, const std::string& name);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// host::readImage of the bytes written to a file.
host::Image readImageBytes(const std::vector<uint8_t>& bytes);

// The largest difference of one sample between two images of one size.
int32_t maxDifference(const host::Image& a, const host::Image& b);

// The image the pixels mean: grey spread to RGB, alpha over white paper in
// linear light.
host::Image expectedImage(const Pixels& pixels);

}  // namespace inkweave::host_test
