// Embedded ICC profiles: readImage converts the samples of PNG, JPEG and TIFF
// files through them to sRGB. The profiles are made so that their effect is
// known without Little CMS: swapped primaries or inks trade red and green,
// linear tone curves brighten the mid tones to the sRGB encoding of the same
// light, and sRGB itself changes nothing. A profile that does not fit the
// samples, or is damaged, is ignored.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/test_images.h"
#include "image.h"

namespace inkweave::host_test {
namespace {

using Encoder = std::function<std::vector<uint8_t>(const Pixels&, const std::vector<uint8_t>&)>;

struct FormatCase {
  const char* name;
  Encoder encode;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const FormatCase kFormats[] = {
    {"Png", [](const Pixels& p, const std::vector<uint8_t>& icc) { return encodePng(p, {.profile = icc}); }},
    {"Jpeg", [](const Pixels& p, const std::vector<uint8_t>& icc) { return encodeJpeg(p, icc); }},
    {"Tiff", [](const Pixels& p, const std::vector<uint8_t>& icc) { return encodeTiff(p, {.profile = icc}); }},
};

// Each pixel of `image` passed through `change`, which gives a pixel's sRGB
// from its three samples.
host::Image mapped(const host::Image& image, const std::function<std::array<int32_t, 3>(const uint8_t*)>& change) {
  host::Image out = image;
  for (size_t i = 0; i < out.rgb.size(); i += 3) {
    const std::array<int32_t, 3> rgb = change(image.rgb.data() + i);
    for (size_t c = 0; c < 3; ++c) out.rgb[i + c] = static_cast<uint8_t>(rgb[c]);
  }
  return out;
}

// Grey samples taken as linear light, in sRGB.
host::Image linearGreyInSrgb(const host::Image& plain) {
  return mapped(plain, [](const uint8_t* p) {
    const int32_t v = srgbEncoded(p[0] / 255.0);
    return std::array<int32_t, 3>{v, v, v};
  });
}

class ProfiledImages : public ::testing::TestWithParam<FormatCase> {};

// Without a profile the samples are sRGB already; the decoded samples of the
// plain file stand for the device values (JPEG changes them a little).
TEST_P(ProfiledImages, RgbProfileConvertsToSrgb) {
  const Encoder& encode = GetParam().encode;
  const Pixels pixels = swatches();
  const host::Image plain = readImageBytes(encode(pixels, {}));
  const host::Image viaSrgb = readImageBytes(encode(pixels, srgbProfile()));
  const host::Image swapped = readImageBytes(encode(pixels, swappedPrimariesProfile()));
  EXPECT_LE(maxDifference(viaSrgb, plain), 2);
  EXPECT_GT(maxDifference(swapped, plain), 200) << "red and green trade places";
  const host::Image expected = mapped(plain, [](const uint8_t* p) {
    return std::array<int32_t, 3>{srgbEncoded(p[1] / 255.0), srgbEncoded(p[0] / 255.0), srgbEncoded(p[2] / 255.0)};
  });
  EXPECT_LE(maxDifference(swapped, expected), 2);
}

TEST_P(ProfiledImages, GreyProfileConvertsGreyImages) {
  const Encoder& encode = GetParam().encode;
  const host::Image plain = readImageBytes(encode(greySwatches(), {}));
  const host::Image linear = readImageBytes(encode(greySwatches(), linearGreyProfile()));
  EXPECT_GT(maxDifference(linear, plain), 50) << "mid grey is lighter";
  EXPECT_LE(maxDifference(linear, linearGreyInSrgb(plain)), 2);
}

INSTANTIATE_TEST_SUITE_P(HostImages, ProfiledImages, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A PNG's gAMA chunk without a profile still brightens linear samples to
// sRGB; with a profile, the profile alone describes them.
TEST(HostImages, PngGammaAppliesWithoutAProfileOnly) {
  const Pixels pixels = greySwatches();
  const host::Image plain = readImageBytes(encodePng(pixels));
  const host::Image linear = readImageBytes(encodePng(pixels, {.gamma = 1.0}));
  EXPECT_LE(maxDifference(linear, linearGreyInSrgb(plain)), 2);
  const host::Image profiled = readImageBytes(encodePng(swatches(), {.profile = srgbProfile(), .gamma = 1.0}));
  EXPECT_LE(maxDifference(profiled, readImageBytes(encodePng(swatches()))), 2);
}

// Inverted CMYK with a profile in which cyan and magenta trade places: the
// inverted samples are read as inks, and the profile decides their colour.
TEST(HostImages, CmykProfileConvertsInvertedCmykJpeg) {
  const Pixels inks = invertedCmykSwatches();
  const host::Image image = readImageBytes(encodeJpeg(inks, swappedInksProfile()));
  // sRGB red is (1 - m)(1 - k), green (1 - c)(1 - k), blue (1 - y)(1 - k).
  host::Image expected{inks.width, inks.height, {}};
  for (size_t i = 0; i < inks.samples.size(); i += 4) {
    const uint8_t* p = inks.samples.data() + i;  // 255 minus each ink
    for (const size_t ink : {size_t{1}, size_t{0}, size_t{2}}) {
      expected.rgb.push_back(static_cast<uint8_t>((p[ink] * p[3] + 127) / 255));
    }
  }
  EXPECT_LE(maxDifference(image, expected), 4);
  EXPECT_GT(maxDifference(image, readImageBytes(encodeJpeg(inks))), 200);
}

struct IgnoredCase {
  const char* name;
  std::function<Pixels()> pixels;
  Encoder encode;
  std::function<std::vector<uint8_t>()> profile;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> garbage() { return std::vector<uint8_t>(300, 0x5A); }

std::vector<uint8_t> halfAProfile() {
  std::vector<uint8_t> profile = swappedPrimariesProfile();
  profile.resize(profile.size() / 2);
  return profile;
}

const IgnoredCase kIgnoredCases[] = {
    {"JpegRgbWithGreyProfile", swatches, kFormats[1].encode, linearGreyProfile},
    {"JpegGreyWithRgbProfile", greySwatches, kFormats[1].encode, swappedPrimariesProfile},
    {"JpegCmykWithRgbProfile", invertedCmykSwatches, kFormats[1].encode, swappedPrimariesProfile},
    {"JpegWithGarbageProfile", swatches, kFormats[1].encode, garbage},
    {"TiffRgbWithCmykProfile", swatches, kFormats[2].encode, swappedInksProfile},
    {"TiffWithHalfAProfile", swatches, kFormats[2].encode, halfAProfile},
    {"TiffWithGarbageProfile", greySwatches, kFormats[2].encode, garbage},
};

class IgnoredProfiles : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredProfiles, DecodeAsWithoutOne) {
  const IgnoredCase& c = GetParam();
  const Pixels pixels = c.pixels();
  const host::Image plain = readImageBytes(c.encode(pixels, {}));
  EXPECT_EQ(maxDifference(readImageBytes(c.encode(pixels, c.profile())), plain), 0);
}

INSTANTIATE_TEST_SUITE_P(HostImages, IgnoredProfiles, ::testing::ValuesIn(kIgnoredCases),
                         [](const ::testing::TestParamInfo<IgnoredCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace inkweave::host_test
