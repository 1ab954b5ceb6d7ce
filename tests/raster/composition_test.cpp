// Composition of stored rows into pass buffers in both directions.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "config/print_modes.h"
#include "interface/memory.h"
#include "passes/edge_control.h"
#include "passes/generic_scheduler.h"
#include "raster/composition.h"
#include "support/hand_state.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::PageJob;

struct Composed {
  PassPlan plan;
  std::vector<std::vector<uint8_t>> buffers;  // [2 * slot + parity]
};

// Stores `lines` random lines at the top of a page and composes one pass over
// them at position 0 in the given direction.
Composed composeTopRows(int32_t mode, int32_t direction, int32_t lines) {
  PageJob job(test::jobForMode(mode));
  OutputContext& ctx = job.context();
  std::mt19937 rng(99);
  const PrintModeParams& params = kPrintModes[mode];
  for (int32_t line = 0; line < lines; ++line) {
    std::vector<test::PlaneRun> runs;
    for (int p = 0; p < 7; ++p)
      if (params.planeBits[p] != 0) runs.push_back(test::randomRun(rng, params.planeBits[p], 8 * line + 3, 1500, 0.4));
    EXPECT_EQ(job.line(line, runs), OUTPUT_OK);
  }
  EXPECT_EQ(ctx.head.rowsToNextPass - ctx.head.rowsSincePass > 0, true) << "no pass step may have run yet";

  Composed out;
  PassBuffers buffers;
  test::placeHead(ctx, {.position = 0});
  test::setDirection(ctx, direction);
  buildEmptyPlan(ctx, out.plan, buffers);
  for (int p = 0; p < 7; ++p)
    if (params.planeBits[p] != 0) out.plan.slotUsed[p] = 1;
  out.plan.firstRow = 0;
  out.plan.lastRow = static_cast<int16_t>(lines - 1);
  passExtent(ctx, out.plan);
  EXPECT_TRUE(allocatePassBuffers(ctx, out.plan, buffers));
  decideReleaseRows(ctx, out.plan);
  composePass(ctx, out.plan, buffers);
  const int32_t bytes = (out.plan.height / 16) * kPassBufferColumns;
  for (uint8_t* handle : buffers.handles)
    out.buffers.push_back(handle == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(handle, handle + bytes));
  releasePassBuffers(buffers);
  return out;
}

// Output byte n of a row (row index within its parity) in the buffer layout.
uint8_t outputByte(const std::vector<uint8_t>& buffer, int32_t height, int32_t row, int32_t n) {
  return buffer[static_cast<size_t>((n / 2) * height + 2 * row + n % 2)];
}

class BothDirections : public ::testing::TestWithParam<int32_t> {};

TEST_P(BothDirections, ReversePassIsTheForwardPassByteReversed) {
  const int32_t mode = GetParam();
  const Composed forward = composeTopRows(mode, 0, 24);
  const Composed reverse = composeTopRows(mode, 1, 24);
  ASSERT_EQ(forward.plan.xStart, reverse.plan.xStart);
  ASSERT_EQ(forward.plan.xEnd, reverse.plan.xEnd);
  const int32_t width = (forward.plan.xEnd - forward.plan.xStart) / 8;
  const int32_t height = forward.plan.height;
  int64_t placed = 0;
  for (size_t h = 0; h < forward.buffers.size(); ++h) {
    ASSERT_EQ(forward.buffers[h].size(), reverse.buffers[h].size());
    if (forward.buffers[h].empty()) continue;
    for (int32_t row = 0; row < height / 2; ++row)
      for (int32_t n = 0; n < width; ++n) {
        const uint8_t f = outputByte(forward.buffers[h], height, row, n);
        placed += f != 0;
        ASSERT_EQ(f, outputByte(reverse.buffers[h], height, row, width - 1 - n))
            << "handle " << h << " row " << row << " byte " << n;
      }
  }
  EXPECT_GT(placed, 0);
  for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(forward.plan.slotUsed[slot], reverse.plan.slotUsed[slot]);
}

// One mode per depth: 4 bits (5), 2 bits (15), 1 bit with masks (13).
INSTANTIATE_TEST_SUITE_P(EveryDepth, BothDirections, ::testing::Values(5, 15, 13),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

// Composes head row 0 of slot 0 in print mode 15 (borderless, two bits)
// holding `bytes` from byte 0 of the line, in the pass with the given phase.
// Returns the first two output bytes of even row 0 and the pass's xStart.
std::vector<uint8_t> composeModeFifteenRow(const std::vector<uint8_t>& bytes, int16_t phase, int16_t* xStart) {
  PageJob job(test::jobForMode(15));
  OutputContext& ctx = job.context();
  test::PlaneRun run;
  run.bytes = bytes;
  run.width = static_cast<int16_t>(4 * bytes.size());
  EXPECT_EQ(job.line(0, {run, {}, {}}), OUTPUT_OK);
  test::placeHead(ctx, {.position = 0, .passPhase = phase});
  PassPlan plan;
  PassBuffers buffers;
  buildEmptyPlan(ctx, plan, buffers);
  plan.slotUsed[0] = 1;
  plan.firstRow = 0;
  plan.lastRow = 0;
  passExtent(ctx, plan);
  *xStart = plan.xStart;
  EXPECT_TRUE(allocatePassBuffers(ctx, plan, buffers));
  decideReleaseRows(ctx, plan);
  composePass(ctx, plan, buffers);
  std::vector<uint8_t> out = {buffers.handles[0][0], buffers.handles[0][1]};
  releasePassBuffers(buffers);
  return out;
}

TEST(Composition, TwoBitRowOnAnOddUnitFillsOnlyTheLowNibble) {
  // Slot 0's even rows start at dot column 128 (258 / 4 = 64, a multiple of
  // 8, doubled at quality index 2), so stored byte 1 covers columns 132 to
  // 135: the odd 4-pixel unit of output byte 0. Its level-1 pixels print in
  // one of the two passes.
  uint8_t combined = 0;
  for (int16_t phase = 0; phase < 2; ++phase) {
    int16_t xStart = 0;
    const std::vector<uint8_t> out = composeModeFifteenRow({0x00, 0x55}, phase, &xStart);
    EXPECT_EQ(xStart, 128);
    EXPECT_EQ(out[1], 0);
    combined = static_cast<uint8_t>(combined | out[0]);
    EXPECT_EQ(out[0] & 0xF0, 0) << "phase " << phase;
  }
  EXPECT_EQ(combined, 0x0F);
}

}  // namespace
}  // namespace inkweave

namespace inkweave {
namespace {

// The dots beside the paper of composed rows, against the rule stored byte
// by stored byte: every depth and direction, rows starting and ending inside
// output bytes, papers that cover none, some or all of the row.
TEST(Composition, OutsideDotsFollowTheHeadByteByByte) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byteValue(0, 255);
  std::vector<uint8_t> out(128);
  for (uint8_t& b : out) b = static_cast<uint8_t>(byteValue(rng));
  const PaperColumns empty{INT32_MAX, INT32_MIN};
  for (const int bits : {1, 2, 4}) {
    const int ppb = 8 / bits;
    for (const bool reverse : {false, true}) {
      for (const int32_t first : {0, 1, 3, 6, 13}) {
        for (const int32_t count : {1, 2, 3, 5, 8, 40, 97}) {
          const int32_t lowColumn = ppb * first;
          const int32_t highColumn = ppb * (first + count);
          const PaperColumns papers[] = {empty,
                                         {0, 100000},
                                         {lowColumn + 5, highColumn - 7},
                                         {lowColumn + 1, lowColumn + 2},
                                         {highColumn - 2, highColumn + 50},
                                         {lowColumn - 30, lowColumn + 9}};
          for (const PaperColumns& paper : papers) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, " << (reverse ? "reverse" : "forward") << ", bytes "
                                              << first << " + " << count << ", paper " << paper.left << " to "
                                              << paper.right);
            std::vector<uint8_t> expected;
            const int32_t shift = reverse ? ppb - 1 : 0;
            for (int32_t i = 0; i < count; ++i) {
              const int32_t t = reverse ? count - 1 - i : i;
              const int32_t k = first + t;
              const int32_t column = ppb * k + shift;
              if (paper.left <= column && column <= paper.right) continue;
              const int within = static_cast<int>(k % bits);
              const uint32_t byte = out[static_cast<size_t>(k / bits - first / bits)];
              const uint32_t field = (byte >> (8 - ppb * (within + 1))) & ((1u << ppb) - 1);
              expected.push_back(static_cast<uint8_t>(std::popcount(field)));
            }
            std::vector<uint8_t> dots(static_cast<size_t>(count) + 4, 0xEE);
            const int32_t n = gatherOutsideDots(out.data(), first, count, bits, reverse, paper, dots.data());
            ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
            dots.resize(static_cast<size_t>(n));
            EXPECT_EQ(dots, expected);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
