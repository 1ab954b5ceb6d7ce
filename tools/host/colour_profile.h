// Decoded samples made into the 8-bit sRGB of host::Image: through the
// colour profile embedded in the file when it suits the samples, by the plain
// reading of the samples otherwise.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image.h"

namespace inkweave::host {

// How a decoder leaves its colour samples: 8 bits a sample, pixel after
// pixel, any opacity apart. CMYK samples are ink amounts, 0 for none; inverted CMYK stores 255
// minus the amount (the common layout of CMYK JPEG files).
enum class SampleModel { Grey, Rgb, Cmyk, InvertedCmyk };

size_t samplesPerPixel(SampleModel model);

// Converts samples of one model to sRGB. A profile is used when Little CMS
// opens it, it describes the colour space of the samples (grey, RGB or CMYK),
// and a transform to sRGB can be built from it; any other profile, an empty
// or damaged one included, is ignored without a message and the samples read
// as sRGB (grey as equal RGB, CMYK by the naive ink formula). The rendering
// intent is perceptual: matrix profiles of RGB and grey images map the same
// under every intent, and the perceptual tables of CMYK profiles are the ones
// made for turning pictures into another gamut.
class SrgbConversion {
 public:
  SrgbConversion(SampleModel model, std::span<const uint8_t> profile);
  ~SrgbConversion();
  SrgbConversion(const SrgbConversion&) = delete;
  SrgbConversion& operator=(const SrgbConversion&) = delete;

  // True when the embedded profile converts the colours.
  bool usesProfile() const { return transform_ != nullptr; }

  // The image of width x height pixels of samples in the model's layout.
  // Once the colours are sRGB, each pixel is laid over white paper by its
  // opacity in `alpha` (0 to 255, not premultiplied; empty when all are
  // opaque), mixing the pixel's light and the paper's in linear light, as
  // libpng does when it takes the alpha of an image away.
  Image toImage(int32_t width, int32_t height, std::vector<uint8_t> samples,
                std::span<const uint8_t> alpha = {}) const;

 private:
  SampleModel model_;
  cmsContext context_ = nullptr;      // errors reported here are kept quiet
  cmsHTRANSFORM transform_ = nullptr;  // to sRGB, or none
};

}  // namespace inkweave::host
