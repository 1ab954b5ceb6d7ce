// readImage on every format it tells apart: each decodes to its size and
// colours (alpha over white, grey spread to RGB, inverted CMYK back to RGB),
// and damaged or oversized files end in one Input error that names the file,
// with nothing printed by the libraries.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/test_images.h"
#include "host_error.h"
#include "image.h"

namespace inkweave::host_test {
namespace {

using Encode = std::function<std::vector<uint8_t>(const Pixels&)>;

Encode png(const PngOptions& options = {}) {
  return [options](const Pixels& p) { return encodePng(p, options); };
}
Encode jpeg() {
  return [](const Pixels& p) { return encodeJpeg(p); };
}
Encode tiff(const TiffOptions& options = {}) {
  return [options](const Pixels& p) { return encodeTiff(p, options); };
}
std::function<Pixels()> noiseOf(int32_t channels) {
  return [channels] { return noise(37, 23, channels, 7u + static_cast<uint32_t>(channels)); };
}

struct DecodeCase {
  const char* name;
  std::function<Pixels()> pixels;
  Encode encode;
  int32_t tolerance;  // JPEG is lossy; the others round alpha at most
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const DecodeCase kDecodeCases[] = {
    {"PngRgb", noiseOf(3), png(), 0},
    {"PngRgba16Interlaced", noiseOf(4), png({.bitDepth = 16, .interlaced = true}), 1},
    {"PngGreyAlphaInterlaced", noiseOf(2), png({.interlaced = true}), 1},
    {"PngGrey16", noiseOf(1), png({.bitDepth = 16}), 0},
    {"PngPaletteWithTransparency", swatchesWithAlpha, png({.palette = true}), 1},
    {"JpegRgb", swatches, jpeg(), 3},
    {"JpegGrey", greySwatches, jpeg(), 2},
    {"TiffRgb", noiseOf(3), tiff(), 0},
    {"TiffRgbaOverWhite", noiseOf(4), tiff(), 1},
    {"TiffGrey16", noiseOf(1), tiff({.bitDepth = 16}), 0},
    {"TiffBigEndian16", noiseOf(3), tiff({.bitDepth = 16, .bigEndian = true}), 0},
};

class DecodesEveryFormat : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesEveryFormat, SizeAndColours) {
  const DecodeCase& c = GetParam();
  const Pixels pixels = c.pixels();
  const host::Image image = readImageBytes(c.encode(pixels));
  const host::Image expected = expectedImage(pixels);
  ASSERT_EQ(image.width, expected.width);
  ASSERT_EQ(image.height, expected.height);
  EXPECT_LE(maxDifference(image, expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(HostImages, DecodesEveryFormat, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// CMYK with an APP14 marker stores 255 for no ink: read as such, the inks
// give back the colours they were made from; read the other way round, white
// would be black.
TEST(HostImages, InvertedCmykJpegComesOutInItsColours) {
  const host::Image image = readImageBytes(encodeJpeg(invertedCmykSwatches()));
  EXPECT_LE(maxDifference(image, expectedImage(swatches())), 3);
}

// A little-endian TIFF of one grey 8-bit strip, uncompressed, whose header
// claims width x height pixels and whose file holds dataBytes of them.
std::vector<uint8_t> handMadeTiff(uint32_t width, uint32_t height, uint32_t dataBytes) {
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&tiff](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t entries = 9;
  const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  put(entries, 2);
  // Tag, type (3 SHORT, 4 LONG) and value: width, height, 8 bits a sample, no
  // compression, black is zero, where the strip is, one sample a pixel, rows
  // a strip, the strip's size.
  const uint32_t fields[entries][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                       {259, 3, 1},     {262, 3, 1},      {273, 4, dataAt},
                                       {277, 3, 1},     {278, 4, height}, {279, 4, width * height}};
  for (const auto& field : fields) {
    put(field[0], 2);
    put(field[1], 2);
    put(1, 4);
    put(field[2], 4);
  }
  put(0, 4);  // no next directory
  tiff.insert(tiff.end(), dataBytes, 0x80);
  return tiff;
}

// Where a marker of the swatches' JPEG starts.
size_t markerAt(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

// The swatches' JPEG with bytes from `offset` after a marker replaced.
std::vector<uint8_t> patchedJpeg(uint8_t marker, size_t offset, const std::vector<uint8_t>& patch) {
  std::vector<uint8_t> jpeg = encodeJpeg(swatches());
  const size_t at = markerAt(jpeg, marker) + 2 + offset;
  std::copy(patch.begin(), patch.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  return jpeg;
}

// The swatches' progressive JPEG cut before its last scan: what is there
// decodes, the rest of the image is missing.
std::vector<uint8_t> jpegCutBetweenScans() {
  std::vector<uint8_t> jpeg = encodeJpeg(swatches(), {}, true);
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
  }
  EXPECT_GT(lastScan, markerAt(jpeg, 0xDA)) << "more than one scan";
  jpeg.resize(lastScan);
  return jpeg;
}

// The swatches' JPEG cut halfway through its entropy-coded data.
std::vector<uint8_t> jpegCutInItsScan() {
  std::vector<uint8_t> jpeg = encodeJpeg(swatches());
  jpeg.resize(markerAt(jpeg, 0xDA) + (jpeg.size() - markerAt(jpeg, 0xDA)) / 2);
  return jpeg;
}

// The first `keep` bytes.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

struct FaultCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  std::string message;  // what follows "<path>: "
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    {"JpegCutInItsHeader", [] { return cut(encodeJpeg(swatches()), 40); }, "unreadable JPEG: "},
    {"JpegCutInItsData", jpegCutInItsScan, "truncated or corrupt JPEG: "},
    {"ProgressiveJpegCutBetweenScans", jpegCutBetweenScans, "truncated or corrupt JPEG: "},
    // An end-of-image marker a few bytes into the scan (past its 12-byte
    // header): the data stops early.
    {"JpegScanBrokenByAMarker", [] { return patchedJpeg(0xDA, 16, {0xFF, 0xD9}); }, "truncated or corrupt JPEG: "},
    // SOF0 holds the precision, then height and width, big-endian.
    {"JpegOfAbsurdSize", [] { return patchedJpeg(0xC0, 3, {0x9C, 0x40, 0x9C, 0x40}); },
     "the image is 40000 x 40000 pixels, too large"},
    {"JpegOfTooManyPixels", [] { return patchedJpeg(0xC0, 3, {0x75, 0x30, 0x75, 0x30}); },
     "the image is 30000 x 30000 pixels, too large"},
    // libtiff writes the directory last: cut, the file has none.
    {"TiffCutInItsDirectory", [] { std::vector<uint8_t> t = encodeTiff(swatches()); return cut(t, t.size() - 20); },
     "unreadable TIFF: "},
    {"TiffCutInItsData", [] { return handMadeTiff(64, 64, 1000); }, "truncated or corrupt TIFF: "},
    {"TiffDirectoryPastTheEnd", [] { return std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0x10, 0}; },
     "unreadable TIFF: "},
    {"TiffOfAbsurdSize", [] { return handMadeTiff(100000, 100000, 16); },
     "the image is 100000 x 100000 pixels, too large"},
    {"PngCutInItsData", [] { std::vector<uint8_t> p = encodePng(swatches()); return cut(p, p.size() - 30); },
     "truncated or corrupt PNG: "},
    {"UnknownFormat", [] { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}; },
     "not a PNG, JPEG, TIFF or netpbm (PBM, PGM, PPM, PAM) image"},
};

class RefusesDamagedFiles : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RefusesDamagedFiles, InputErrorNamingTheFileAndNothingPrinted) {
  const FaultCase& c = GetParam();
  const ImageFile file(c.bytes(), "damaged");
  ::testing::internal::CaptureStderr();
  try {
    host::readImage(file.path());
    ADD_FAILURE() << "the damaged file was read";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.failure(), host::Failure::Input);
    const std::string expected = file.path() + ": " + c.message;
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(HostImages, RefusesDamagedFiles, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inkweave::host_test
