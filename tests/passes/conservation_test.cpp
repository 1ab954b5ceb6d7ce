// A page of random halftone, printed and read back from the command stream,
// puts on paper exactly the drops its pixel levels call for: no dot is lost
// or printed twice by the scheduling, composition, masks or coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "config/print_modes.h"
#include "stream_decoder.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::PageJob;
using test::PlaneRun;

struct PageShape {
  int32_t firstLine;
  int32_t lines;
  int32_t fromPixel;
  int32_t toPixel;
  double blank;   // chance of a blank pixel
  int32_t gapEvery;  // every n-th line carries no data (0: none)
  int32_t blackLines = 1 << 30;  // black only in the first lines
  int32_t colourFrom = 0;        // colour only from this line on
};

// Prints a random page and checks drops per plane against the levels sent.
void expectConservation(int32_t mode, const PageShape& shape, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "print mode " << mode << ", seed " << seed);
  PageJob job(test::jobForMode(mode));
  ASSERT_EQ(job.context().page.printMode, mode);
  const PrintModeParams& params = kPrintModes[mode];
  std::mt19937 rng(seed);
  std::array<int64_t, 7> expected{};
  for (int32_t i = 0; i < shape.lines; ++i) {
    std::vector<PlaneRun> runs;
    const bool gap = shape.gapEvery != 0 && i % shape.gapEvery == shape.gapEvery - 1;
    for (int p = 0; p < 7; ++p) {
      const int bits = params.planeBits[p];
      if (bits == 0) continue;
      PlaneRun run;
      const bool planeHasData = p == 3 ? i < shape.blackLines : i >= shape.colourFrom;
      if (!gap && planeHasData) run = test::randomRun(rng, bits, shape.fromPixel, shape.toPixel, shape.blank);
      expected[static_cast<size_t>(p)] += test::rowFactor(mode, p) * test::dropsCalledFor(mode, bits, p, run);
      runs.push_back(std::move(run));
    }
    ASSERT_EQ(job.line(shape.firstLine + i, runs), OUTPUT_OK) << "line " << i;
  }
  ASSERT_EQ(job.flush(), OUTPUT_OK);

  const decoder::Stream stream = decoder::decode(job.bytes());
  ASSERT_TRUE(stream.ok()) << stream.fault->message << " at " << stream.fault->offset;
  const std::array<int64_t, 7> printed = test::printedDrops(mode, stream);
  for (size_t p = 0; p < 7; ++p) EXPECT_EQ(printed[p], expected[p]) << "plane " << p;
}

class GenericModeConservation : public ::testing::TestWithParam<int32_t> {};

TEST_P(GenericModeConservation, DenseBlockInTheMiddleOfThePaper) {
  expectConservation(GetParam(), {400, 260, 1000, 1700, 0.3, 0}, 11u + static_cast<uint32_t>(GetParam()));
}

TEST_P(GenericModeConservation, SparseRowsWithBlankLines) {
  // Blank lines make the catch-up loop run the steps the skipped rows
  // complete; wide, sparse runs reach the far columns of the pass buffers.
  expectConservation(GetParam(), {150, 400, 16, 5300, 0.97, 7}, 101u + static_cast<uint32_t>(GetParam()));
}

TEST_P(GenericModeConservation, DataFromTheFirstLine) {
  // Rows above the paper (negative absolute rows) are skipped by the first
  // passes; nothing of the first lines may be lost.
  expectConservation(GetParam(), {0, 140, 0, 600, 0.5, 0}, 7u + static_cast<uint32_t>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(PrintModes, GenericModeConservation, ::testing::Values(3, 4, 5, 6, 7, 8, 9, 10, 13, 15),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

class WideHeadConservation : public ::testing::TestWithParam<int32_t> {};

TEST_P(WideHeadConservation, DenseBlockInTheMiddleOfThePaper) {
  expectConservation(GetParam(), {400, 260, 1000, 1700, 0.3, 0}, 21u + static_cast<uint32_t>(GetParam()));
}

TEST_P(WideHeadConservation, SparseRowsWithBlankLines) {
  expectConservation(GetParam(), {150, 400, 16, 2900, 0.97, 7}, 201u + static_cast<uint32_t>(GetParam()));
}

TEST_P(WideHeadConservation, ColourAndBlackAtDifferentHeights) {
  // Black text-like bars with colour starting far below them: the
  // classifiers choose 320-row black passes placed before the colour.
  for (const int32_t colourFrom : {40, 150, 290, 400})
    expectConservation(GetParam(), {300, 520, 200, 1200, 0.6, 5, 330, colourFrom}, static_cast<uint32_t>(colourFrom));
}

INSTANTIATE_TEST_SUITE_P(PrintModes, WideHeadConservation, ::testing::Values(0, 1, 2, 11, 12),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

// Many random pages of every mode, on paper with and without edge control:
// run with -DINKWEAVE_LONG_TESTS=ON.
TEST(ConservationSweep, RandomPagesOfEveryMode) {
#ifndef INKWEAVE_LONG_TESTS
  GTEST_SKIP() << "long sweep: configure with -DINKWEAVE_LONG_TESTS=ON";
#else
  std::mt19937 rng(2024);
  for (const int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}) {
    for (int page = 0; page < 40; ++page) {
      std::uniform_int_distribution<int32_t> first(0, 3000), lines(1, 900), from(0, 2000), width(8, 2000),
          gap(0, 12);
      const int32_t start = from(rng);
      const int32_t limit = (mode == 1 || mode == 12) ? 3071 : 6143;
      PageShape shape{first(rng), lines(rng), start, std::min(limit, start + width(rng)),
                      std::uniform_real_distribution<double>(0.0, 0.99)(rng), gap(rng)};
      if (page % 3 == 1) {
        shape.blackLines = lines(rng);
        shape.colourFrom = lines(rng);
      }
      expectConservation(mode, shape, static_cast<uint32_t>(rng()));
      if (::testing::Test::HasFailure()) return;
    }
  }
#endif
}

}  // namespace
}  // namespace inkweave
