#include "colour_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace inkweave::host {
namespace {

// Little CMS reports a profile it cannot read through this handler; the
// profile is then ignored, so the report is dropped rather than printed.
void quietErrors(cmsContext, cmsUInt32Number, const char*) {}

// Closes a profile however the conversion is set up.
class Profile {
 public:
  explicit Profile(cmsHPROFILE profile) : profile_(profile) {}
  ~Profile() {
    if (profile_ != nullptr) cmsCloseProfile(profile_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE get() const { return profile_; }

 private:
  cmsHPROFILE profile_;
};

cmsColorSpaceSignature colourSpaceOf(SampleModel model) {
  switch (model) {
    case SampleModel::Grey: return cmsSigGrayData;
    case SampleModel::Rgb: return cmsSigRgbData;
    case SampleModel::Cmyk:
    case SampleModel::InvertedCmyk: return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

cmsUInt32Number formatOf(SampleModel model) {
  switch (model) {
    case SampleModel::Grey: return TYPE_GRAY_8;
    case SampleModel::Rgb: return TYPE_RGB_8;
    case SampleModel::Cmyk: return TYPE_CMYK_8;
    // The reversed flavour reads 255 as no ink.
    case SampleModel::InvertedCmyk: return TYPE_CMYK_8_REV;
  }
  return TYPE_RGB_8;
}

// A profile describes a device or a colour space; links, abstract and named
// colour profiles do not turn samples into colours.
bool describesSamples(cmsHPROFILE profile, SampleModel model) {
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
  const bool device = kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass ||
                      kind == cmsSigColorSpaceClass;
  return device && cmsGetColorSpace(profile) == colourSpaceOf(model);
}

uint8_t byProduct(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// The samples read as sRGB: grey as equal RGB, CMYK by removing each ink and
// the black from white.
void plainConversion(SampleModel model, const uint8_t* samples, uint8_t* rgb, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, rgb += 3) {
    switch (model) {
      case SampleModel::Grey:
        rgb[0] = rgb[1] = rgb[2] = samples[i];
        break;
      case SampleModel::Rgb:
        std::copy_n(samples + i * 3, 3, rgb);
        break;
      case SampleModel::Cmyk: {
        const uint8_t* p = samples + i * 4;
        for (size_t c = 0; c < 3; ++c) rgb[c] = byProduct(255u - p[c], 255u - p[3]);
        break;
      }
      case SampleModel::InvertedCmyk: {
        const uint8_t* p = samples + i * 4;
        for (size_t c = 0; c < 3; ++c) rgb[c] = byProduct(p[c], p[3]);
        break;
      }
    }
  }
}

// The linear light of an sRGB value, 0 to 1.
double linearLight(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Mixes each sRGB sample with white paper by the pixel's opacity. The mix
// goes back to the sRGB value whose range holds it: bounds[i] is the light
// halfway, in sRGB values, between value i and i + 1.
void layOverWhite(std::vector<uint8_t>& rgb, std::span<const uint8_t> alpha) {
  std::array<double, 256> light{};
  std::array<double, 255> bounds{};
  for (size_t i = 0; i < light.size(); ++i) light[i] = linearLight(static_cast<double>(i) / 255);
  for (size_t i = 0; i < bounds.size(); ++i) bounds[i] = linearLight((static_cast<double>(i) + 0.5) / 255);
  for (size_t i = 0; i < alpha.size(); ++i) {
    const uint8_t a = alpha[i];
    if (a == 255) continue;
    const double opacity = a / 255.0;
    for (uint8_t& v : std::span<uint8_t>(rgb).subspan(i * 3, 3)) {
      const double mixed = light[v] * opacity + (1 - opacity);
      v = static_cast<uint8_t>(std::upper_bound(bounds.begin(), bounds.end(), mixed) - bounds.begin());
    }
  }
}

}  // namespace

size_t samplesPerPixel(SampleModel model) {
  switch (model) {
    case SampleModel::Grey: return 1;
    case SampleModel::Rgb: return 3;
    case SampleModel::Cmyk:
    case SampleModel::InvertedCmyk: return 4;
  }
  return 3;
}

SrgbConversion::SrgbConversion(SampleModel model, std::span<const uint8_t> profile) : model_(model) {
  if (profile.empty() || profile.size() > std::numeric_limits<cmsUInt32Number>::max()) return;
  context_ = cmsCreateContext(nullptr, nullptr);
  if (context_ == nullptr) return;
  cmsSetLogErrorHandlerTHR(context_, quietErrors);
  const Profile source(
      cmsOpenProfileFromMemTHR(context_, profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (source.get() == nullptr || !describesSamples(source.get(), model)) return;
  const Profile srgb(cmsCreate_sRGBProfileTHR(context_));
  if (srgb.get() == nullptr) return;
  // A transform holds what it needs of its profiles, which close after it is built.
  transform_ = cmsCreateTransformTHR(context_, source.get(), formatOf(model), srgb.get(), TYPE_RGB_8,
                                     INTENT_PERCEPTUAL, 0);
}

SrgbConversion::~SrgbConversion() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
  if (context_ != nullptr) cmsDeleteContext(context_);
}

Image SrgbConversion::toImage(int32_t width, int32_t height, std::vector<uint8_t> samples,
                              std::span<const uint8_t> alpha) const {
  Image image;
  image.width = width;
  image.height = height;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (model_ == SampleModel::Rgb && transform_ == nullptr) {
    image.rgb = std::move(samples);
  } else if (transform_ == nullptr) {
    image.rgb.resize(pixels * 3);
    plainConversion(model_, samples.data(), image.rgb.data(), pixels);
  } else {
    image.rgb.resize(pixels * 3);
    // The pixel count is within kMaxImagePixels, well inside one call's count.
    cmsDoTransform(transform_, samples.data(), image.rgb.data(), static_cast<cmsUInt32Number>(pixels));
  }
  if (!alpha.empty()) layOverWhite(image.rgb, alpha.first(std::min(alpha.size(), pixels)));
  return image;
}

}  // namespace inkweave::host
