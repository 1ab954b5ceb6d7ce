// Trimming of host runs to their non-blank pixels and stored bytes, at every
// pixel depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "raster/line_intake.h"

namespace inkweave {
namespace {

struct TrimCase {
  const char* name;
  int bits;
  std::vector<uint8_t> data;
  int32_t first;  // examined run: pixels [first, first + count)
  int32_t count;
  // Expected trimmed bytes.
  int32_t leadIndex;
  int32_t inner;
  uint8_t lead;
  uint8_t tail;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimToBytes : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimToBytes, KeepsOnlyTheNonBlankPixelsOfTheRun) {
  const TrimCase& c = GetParam();
  // The host's bytes end exactly at the run's last byte, so a read past it is
  // caught by the address sanitizer.
  std::unique_ptr<uint8_t[]> data(new uint8_t[c.data.size()]);
  for (size_t i = 0; i < c.data.size(); ++i) data[i] = c.data[i];
  int32_t first = c.first;
  int32_t count = c.count;
  uint8_t lead = 0xEE;
  uint8_t tail = 0xEE;
  ASSERT_EQ(trimToBytes(data.get(), c.bits, first, count, lead, tail), 0);
  EXPECT_EQ(lead, c.lead);
  EXPECT_EQ(tail, c.tail);
  if (c.lead != 0) {
    EXPECT_EQ(first, c.leadIndex);
    EXPECT_EQ(count, c.inner);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, TrimToBytes,
    ::testing::Values(
        // One bit per pixel.
        TrimCase{"OneByteBothSidesCleared", 1, {0xFF, 0xFF}, 3, 3, 0, 0, 0x1C, 0},
        TrimCase{"EndsOnByteBoundaryHasNoTail", 1, {0x00, 0x81, 0xFF}, 0, 24, 1, 1, 0x81, 0},
        TrimCase{"LeftSkipClearsPixelsBeforeIt", 1, {0xE4}, 3, 5, 0, 0, 0x04, 0},
        TrimCase{"TailKeepsPixelsUpToTheLast", 1, {0x01, 0x00, 0xF0}, 0, 22, 0, 1, 0x01, 0xF0},
        TrimCase{"RunEndCutsTheTail", 1, {0x80, 0x00, 0xFF}, 0, 19, 0, 1, 0x80, 0xE0},
        TrimCase{"AllBlank", 1, {0x00, 0x00}, 0, 16, 0, 0, 0, 0},
        TrimCase{"BlankInsideTheSkips", 1, {0xF0, 0x0F}, 4, 8, 0, 0, 0, 0},
        TrimCase{"SinglePixelAtTheRightEnd", 1, {0x00, 0x00, 0x01}, 0, 24, 2, 0, 0x01, 0},
        // Two bits per pixel: 4 pixels per byte.
        TrimCase{"TwoBitOneByte", 2, {0x3C}, 0, 4, 0, 0, 0x3C, 0},
        TrimCase{"TwoBitTrimsPartialPixels", 2, {0xFF, 0xFF, 0xFF}, 1, 9, 0, 1, 0x3F, 0xF0},
        TrimCase{"TwoBitSkipsZeroBytes", 2, {0x00, 0x00, 0x0C, 0x00}, 0, 16, 2, 0, 0x0C, 0},
        TrimCase{"TwoBitLevelOneAtTheEnd", 2, {0x40, 0x00, 0x01}, 0, 12, 0, 2, 0x40, 0},
        // Four bits per pixel: 2 pixels per byte.
        TrimCase{"FourBitSecondPixelOnly", 4, {0xAB, 0xCD}, 1, 2, 0, 0, 0x0B, 0xC0},
        TrimCase{"FourBitWholeBytes", 4, {0x00, 0x90, 0x09, 0x00}, 0, 8, 1, 1, 0x90, 0},
        TrimCase{"FourBitRunInsideOneByte", 4, {0x00, 0x80}, 2, 1, 1, 0, 0x80, 0}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(TrimPixels, RefusesMalformedRuns) {
  const uint8_t data[2] = {0xFF, 0xFF};
  struct Bad {
    int32_t first, count;
  };
  for (const Bad bad : {Bad{-1, 4}, Bad{0, -1}, Bad{32760, 8}}) {
    int32_t first = bad.first;
    int32_t count = bad.count;
    EXPECT_EQ(trimPixels(data, 1, first, count), -1) << bad.first << " " << bad.count;
  }
  int32_t first = 0;
  int32_t count = 4;
  EXPECT_EQ(trimPixels(nullptr, 1, first, count), -1);
  EXPECT_EQ(trimPixels(data, 3, first, count), -1);
}

TEST(TrimPixels, FindsFirstAndLastNonBlankPixel) {
  const uint8_t data[3] = {0x00, 0x24, 0x00};
  int32_t first = 0;
  int32_t count = 24;
  ASSERT_EQ(trimPixels(data, 1, first, count), 0);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(count, 4);  // pixels 10..13
}

TEST(TrimPixels, LongRunsMatchAPixelByPixelScan) {
  // Runs of up to 300 bytes, blank but for a few pixels, at every depth and
  // with skips at both ends; the host's bytes end where the run does, so a
  // whole-word read past them is caught by the address sanitizer.
  std::mt19937 rng(5);
  for (int bits : {1, 2, 4}) {
    const int ppb = 8 / bits;
    for (int trial = 0; trial < 400; ++trial) {
      const auto bytes = static_cast<size_t>(1 + rng() % 300);
      std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]());
      for (uint32_t set = rng() % 4; set > 0; --set) data[rng() % bytes] = static_cast<uint8_t>(1 + rng() % 255);
      const auto pixels = static_cast<int32_t>(bytes) * ppb;
      const auto skip = static_cast<int32_t>(rng() % static_cast<uint32_t>(pixels));
      const auto count = static_cast<int32_t>(rng() % static_cast<uint32_t>(pixels - skip + 1));
      auto pixel = [&](int32_t k) {
        return (data[static_cast<size_t>(k / ppb)] >> (8 - bits * (k % ppb + 1))) & ((1 << bits) - 1);
      };
      int32_t expectFirst = -1;
      int32_t expectLast = -1;
      for (int32_t k = skip; k < skip + count; ++k)
        if (pixel(k) != 0) {
          if (expectFirst < 0) expectFirst = k;
          expectLast = k;
        }
      int32_t first = skip;
      int32_t n = count;
      ASSERT_EQ(trimPixels(data.get(), bits, first, n), 0);
      if (expectFirst < 0) {
        EXPECT_EQ(n, 0) << bits << " bits, trial " << trial;
      } else {
        EXPECT_EQ(first, expectFirst) << bits << " bits, trial " << trial;
        EXPECT_EQ(n, expectLast - expectFirst + 1) << bits << " bits, trial " << trial;
      }
    }
  }
}

TEST(TrimPixels, EmptyRunStaysEmpty) {
  const uint8_t data[1] = {0xFF};
  int32_t first = 5;
  int32_t count = 0;
  ASSERT_EQ(trimPixels(data, 1, first, count), 0);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace inkweave
