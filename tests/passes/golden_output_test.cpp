// Guards every byte the module delivers: a fixed-seed page in every print
// mode, and a borderless page with edge control run down to the bottom edge,
// each summarised by the length and CRC-32 of its whole byte stream and
// compared with values recorded from an earlier build.
//
// This is a regression guard, not a proof of correctness: the recorded values
// are whatever the build produced when they were taken. A change made for
// speed must leave them untouched. A change meant to alter the output
// re-records them (run with INKWEAVE_PRINT_GOLDEN=1, which prints the table
// and skips the comparison) and says in its commit why the bytes changed.
//
// The pages are drawn with the small generator below, not with the standard
// distributions, whose output differs between standard libraries: the same
// values must hold for the 32-bit Windows build.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/lcg.h"
#include "support/page_job.h"
#include "support/row_kernels.h"

namespace inkweave {
namespace {

using test::Job;
using test::PageJob;
using test::PlaneRun;

// CRC-32 with the reflected polynomial 0xEDB88320 (as zlib computes it).
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

TEST(GoldenOutput, CrcIsTheZlibOne) {
  const char* check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0xCBF43926u);
}

using test::Lcg;

// Random levels in pixels [from, to) of a plane of `bits` bits per pixel:
// a pixel is blank with chance blank256 / 256, else a level from 1 to the top.
PlaneRun levelRun(Lcg& rng, int bits, int32_t from, int32_t to, uint32_t blank256) {
  PlaneRun run;
  const int32_t ppb = 8 / bits;
  run.width = static_cast<int16_t>(to);
  run.bytes.assign(static_cast<size_t>((to + ppb - 1) / ppb), 0);
  const uint32_t levels = (1u << bits) - 1;
  for (int32_t x = from; x < to; ++x) {
    if (rng.below(256) < blank256) continue;
    const uint32_t level = 1 + rng.below(levels);
    const int shift = 8 - bits * (static_cast<int>(x % ppb) + 1);
    run.bytes[static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level << shift);
  }
  return run;
}

// Bits per pixel of planes 0..6 by print mode, as the host sends them.
std::array<int, 7> planeBitsOf(int32_t mode) {
  switch (mode) {
    case 0: case 1: return {1, 1, 1, 1, 0, 0, 0};
    case 2: case 3: case 7: return {2, 2, 2, 1, 0, 0, 0};
    case 4: return {4, 4, 4, 1, 0, 0, 0};
    case 5: case 6: case 8: return {4, 4, 4, 0, 0, 0, 0};
    case 9: case 10: return {0, 0, 0, 0, 4, 4, 4};
    case 11: case 12: case 13: return {0, 0, 0, 1, 0, 0, 0};
    default: return {2, 2, 2, 0, 0, 0, 0};  // 15
  }
}

// A stretch of host lines [first, first + count): every `gapEvery`-th line
// and the lines [gapFrom, gapTo) carry no data; black (plane 3) only in the
// first `blackLines`, colour only from line `colourFrom` of the stretch.
struct Stretch {
  int32_t first;
  int32_t count;
  int32_t gapEvery;
  int32_t gapFrom;
  int32_t gapTo;
  int32_t blackLines;
  int32_t colourFrom;
  int32_t maxPixel;  // runs end before this pixel
};

// One plane's area of an image: a pixel extent and a density, kept for a
// run of lines so that the pass buffers hold whole blocks of it.
struct Region {
  int32_t from = 0;
  int32_t to = 0;
  uint32_t blank256 = 0;
};

// Densities from solid to a light tint (chance of a blank pixel, of 256).
constexpr uint32_t kBlankChances[] = {0, 40, 128, 200, 244};

Region drawRegion(Lcg& rng, int32_t maxPixel) {
  Region region;
  region.from = static_cast<int32_t>(rng.below(static_cast<uint32_t>(maxPixel / 3)));
  region.to = region.from + 1 + static_cast<int32_t>(rng.below(static_cast<uint32_t>(maxPixel - region.from - 1)));
  region.blank256 = kBlankChances[rng.below(5)];
  return region;
}

// Sends the stretch's lines (blank ones included). Each plane keeps a region
// for a while and then draws a new one; the ends of every run jitter a little.
void sendStretch(PageJob& job, const std::array<int, 7>& bits, const Stretch& s, Lcg& rng) {
  std::array<Region, 7> regions{};
  for (int32_t i = 0; i < s.count; ++i) {
    const bool gap = (s.gapEvery != 0 && i % s.gapEvery == s.gapEvery - 1) || (i >= s.gapFrom && i < s.gapTo);
    std::vector<PlaneRun> runs;
    for (size_t p = 0; p < 7; ++p) {
      if (bits[p] == 0) continue;
      if (i == 0 || rng.below(40) == 0) regions[p] = drawRegion(rng, s.maxPixel);
      const bool wanted = p == 3 ? i < s.blackLines : i >= s.colourFrom;
      PlaneRun run;
      if (!gap && wanted) {
        const int32_t from = regions[p].from + static_cast<int32_t>(rng.below(4));
        const int32_t to = regions[p].to - static_cast<int32_t>(rng.below(4));
        if (from < to) run = levelRun(rng, bits[p], from, to, regions[p].blank256);
      }
      runs.push_back(std::move(run));
    }
    ASSERT_EQ(job.line(s.first + i, runs), OUTPUT_OK) << "line " << s.first + i;
  }
}

struct Summary {
  uint32_t length;
  uint32_t crc;
};

Summary summarise(const std::vector<uint8_t>& bytes) {
  return {static_cast<uint32_t>(bytes.size()), crc32(bytes.data(), bytes.size())};
}

bool printingGolden() {
  const char* flag = std::getenv("INKWEAVE_PRINT_GOLDEN");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// Length and CRC-32 of the page of each print mode, recorded from the build.
struct ModeGolden {
  int32_t mode;
  uint32_t length;
  uint32_t crc;
};

// mode, stream length, stream CRC-32
constexpr ModeGolden kModeGolden[] = {
    {0, 173634, 0x8D31AF40u},  {1, 230546, 0x21B80A5Fu},  {2, 182861, 0x3CDA19A6u},
    {3, 185755, 0x93992E6Fu},  {4, 568154, 0xC67178A2u},  {5, 215011, 0xB4AAD11Au},
    {6, 394823, 0xC0F790D3u},  {7, 446537, 0x0A1FA8C5u},  {8, 411317, 0x528DAA93u},
    {9, 760395, 0x9E053AD1u},  {10, 1299086, 0x614E0673u}, {11, 28000, 0x82E9C2EBu},
    {12, 69760, 0x3470B892u},  {13, 77340, 0x42734939u},  {15, 147423, 0x4F74165Fu},
};

// Lines [first, first + count) as wide as a stored row takes (`rowPixels`
// less a few pixels): most runs span nearly the whole row, so that a row's
// mask offset can carry its random values past the end of the table, and
// the borderless modes put dots on both sides beside the paper; the others
// cover a random region. Every eleventh line is blank.
void sendWideLines(PageJob& job, const std::array<int, 7>& bits, int32_t first, int32_t count, int32_t rowPixels,
                   Lcg& rng) {
  for (int32_t i = 0; i < count; ++i) {
    std::vector<PlaneRun> runs;
    for (size_t p = 0; p < 7; ++p) {
      if (bits[p] == 0) continue;
      PlaneRun run;
      if (i % 11 != 10) {
        const uint32_t blank = kBlankChances[rng.below(5)];
        if (rng.below(4) != 0) {
          const auto from = static_cast<int32_t>(rng.below(8));
          const int32_t to = rowPixels - 8 - static_cast<int32_t>(rng.below(8));
          run = levelRun(rng, bits[p], from, to, blank);
        } else {
          const Region region = drawRegion(rng, rowPixels - 8);
          run = levelRun(rng, bits[p], region.from, region.to, blank);
        }
      }
      runs.push_back(std::move(run));
    }
    ASSERT_EQ(job.line(first + i, runs), OUTPUT_OK) << "line " << first + i;
  }
}

// Length and CRC-32 of the wide page of each print mode.
constexpr ModeGolden kWideGolden[] = {
    {0, 5048257, 0xB30FECDCu},  {1, 4819986, 0xD9ECCEC0u},
    {2, 5074184, 0x2EB9FAFDu},  {3, 5011000, 0x30213283u},
    {4, 15944097, 0x020F0F25u},  {5, 6531579, 0x44851199u},
    {6, 8524624, 0x34AB8830u},  {7, 14557930, 0xA1BCAB91u},
    {8, 13588922, 0x941D44ECu},  {9, 20138848, 0xF14BA86Du},
    {10, 24974910, 0x97B4E4A3u},  {11, 1209462, 0x743EB59Du},
    {12, 1200162, 0xBC4AF7BFu},  {13, 2316162, 0x9735CDF7u},
    {15, 3793500, 0xDA9136CEu},
};

// The borderless page with edge control (mode 9, paper size 3).
constexpr Summary kBorderlessGolden = {3368204, 0xE069E743u};

// The fixed page of a print mode: text-like lines with frequent blank ones,
// then image areas long enough to fill whole 320-row passes, broken by one
// blank stretch.
void modePage(int32_t mode, const RowKernels& kernels, Summary& got) {
  PageJob job(test::jobForMode(mode));
  ASSERT_EQ(job.context().page.printMode, mode);
  job.context().job.rowKernels = &kernels;
  Lcg rng(0x5EED0000u + static_cast<uint32_t>(mode));
  // Modes 1 and 12 double every pixel: their runs must end before 3072.
  const int32_t maxPixel = mode == 1 || mode == 12 ? 1400 : 2000;
  ASSERT_NO_FATAL_FAILURE(sendStretch(job, planeBitsOf(mode), {40, 100, 9, 40, 52, 100, 16, maxPixel}, rng));
  ASSERT_NO_FATAL_FAILURE(sendStretch(job, planeBitsOf(mode), {140, 180, 0, 90, 110, 130, 0, maxPixel}, rng));
  ASSERT_EQ(job.flush(), OUTPUT_OK);
  got = summarise(job.bytes());
}

// The wide page of a print mode: runs up to the end of the stored row.
void widePage(int32_t mode, const RowKernels& kernels, Summary& got) {
  PageJob job(test::jobForMode(mode));
  job.context().job.rowKernels = &kernels;
  Lcg rng(0x91DE0000u + static_cast<uint32_t>(mode));
  const int32_t rowPixels = mode == 1 || mode == 12 ? 3072 : 6144;
  ASSERT_NO_FATAL_FAILURE(sendWideLines(job, planeBitsOf(mode), 8, 900, rowPixels, rng));
  ASSERT_EQ(job.flush(), OUTPUT_OK);
  got = summarise(job.bytes());
}

// Every mode's page through the portable composition kernels and the ones a
// context chooses on this processor: each must give the recorded bytes.
// With INKWEAVE_PRINT_GOLDEN=1 the table is printed (from the first set)
// instead.
template <size_t N>
void checkEveryMode(const ModeGolden (&table)[N], void (*page)(int32_t, const RowKernels&, Summary&),
                    const char* label) {
  const bool printing = printingGolden();
  for (const RowKernels* kernels : test::pageKernelSets()) {
    for (const ModeGolden& golden : table) {
      SCOPED_TRACE(::testing::Message() << "print mode " << golden.mode << ", " << kernels->name << " kernels");
      Summary got{};
      ASSERT_NO_FATAL_FAILURE(page(golden.mode, *kernels, got));
      if (printing) {
        std::printf("    %s{%d, %u, 0x%08Xu},\n", label, golden.mode, got.length, got.crc);
        continue;
      }
      EXPECT_EQ(got.length, golden.length);
      EXPECT_EQ(got.crc, golden.crc) << std::hex << "CRC-32 0x" << got.crc;
    }
    if (printing) GTEST_SKIP() << "golden values printed, not compared";
  }
}

TEST(GoldenOutput, PageOfEveryPrintMode) { checkEveryMode(kModeGolden, modePage, ""); }

TEST(GoldenOutput, WidePageOfEveryPrintMode) { checkEveryMode(kWideGolden, widePage, "wide "); }

TEST(GoldenOutput, BorderlessPageDownToTheBottomEdge) {
  // Top-edge series at the first lines, then the bottom zone, the final
  // shift and the tail near the paper's end; the stream ends with the ink
  // estimate of the dots beside the paper.
  const test::Job config{.media = 15, .quality = 5, .paper = 3, .borderless = 1};
  PageJob job(config);
  ASSERT_EQ(job.context().page.printMode, 9);
  ASSERT_EQ(job.context().edge.edgeFeedFlags, 7);
  const std::array<int, 7> bits = planeBitsOf(9);
  Lcg rng(0xB0DE4u);
  ASSERT_NO_FATAL_FAILURE(sendStretch(job, bits, {0, 160, 13, 60, 80, 0, 0, 2400}, rng));
  ASSERT_NO_FATAL_FAILURE(sendStretch(job, bits, {160, 6000, 0, 0, 6000, 0, 0, 2400}, rng));  // blank middle
  ASSERT_NO_FATAL_FAILURE(sendStretch(job, bits, {6160, 640, 11, 300, 330, 0, 0, 2400}, rng));
  ASSERT_EQ(job.flush(), OUTPUT_OK);
  EXPECT_EQ(job.context().edge.tailDone, 1) << "the page did not reach the end of the tail";
  const Summary got = summarise(job.bytes());
  if (printingGolden()) {
    std::printf("    borderless {%u, 0x%08Xu}\n", got.length, got.crc);
    GTEST_SKIP() << "golden values printed, not compared";
  }
  EXPECT_EQ(got.length, kBorderlessGolden.length);
  EXPECT_EQ(got.crc, kBorderlessGolden.crc) << std::hex << "CRC-32 0x" << got.crc;
}

}  // namespace
}  // namespace inkweave
