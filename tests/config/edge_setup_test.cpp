// Page-edge setup: flags and thresholds from media, borderless flag, print
// mode and paper size.
#include "config/edge_setup.h"

#include <gtest/gtest.h>

#include <memory>

#include "interface/context.h"
#include "passes/edge_control.h"

namespace inkweave {
namespace {

// Filled by position, so {4, 0, 9, 13} reads as media index 4, not borderless, print mode 9, paper
// size 13. Reordering the members would silently change every case in this file.
struct Setup {
  int32_t mediaIndex;
  int16_t borderless;
  int32_t printMode;
  int16_t paperSize;
};

struct Outcome {
  uint8_t flags;
  int32_t topEdgeLimit, bottomEdgeStart, finalEdgeStart, tailStart;
};

// Runs the setup on a context whose latches are all set and whose pass
// counter holds a value the setup must leave alone.
std::unique_ptr<OutputContext> setUp(const Setup& s) {
  auto ctx = std::make_unique<OutputContext>();
  ctx->job.mediaIndex = s.mediaIndex;
  ctx->job.borderless = s.borderless;
  ctx->page.printMode = s.printMode;
  ctx->job.paperSize = s.paperSize;
  // The latches start at 1 because zeros found after the call would prove nothing if they had been
  // zero before it.
  ctx->edge.bottomEdgeActive = 1;
  ctx->edge.finalEdgeActive = 1;
  ctx->edge.finalEdgeArmed = 1;
  ctx->edge.tailActive = 1;
  ctx->edge.tailDone = 1;
  ctx->edge.edgePassCounter = 5;
  startPageEdges(*ctx);
  EXPECT_EQ(ctx->edge.bottomEdgeActive, 0);
  EXPECT_EQ(ctx->edge.finalEdgeActive, 0);
  EXPECT_EQ(ctx->edge.finalEdgeArmed, 0);
  EXPECT_EQ(ctx->edge.tailActive, 0);
  EXPECT_EQ(ctx->edge.tailDone, 0);
  EXPECT_EQ(ctx->edge.edgePassCounter, 5);
  return ctx;
}

void expectOutcome(const Setup& s, const Outcome& o) {
  SCOPED_TRACE(testing::Message() << "media index " << s.mediaIndex << " borderless " << s.borderless << " mode "
                                  << s.printMode << " paper " << s.paperSize);
  // Going through setUp repeats the latch and counter checks for every expected row, including
  // those that end in kOff.
  auto ctx = setUp(s);
  EXPECT_EQ(ctx->edge.edgeFeedFlags, o.flags);
  EXPECT_EQ(ctx->edge.topEdgeLimit, o.topEdgeLimit);
  EXPECT_EQ(ctx->edge.bottomEdgeStart, o.bottomEdgeStart);
  EXPECT_EQ(ctx->edge.finalEdgeStart, o.finalEdgeStart);
  EXPECT_EQ(ctx->edge.tailStart, o.tailStart);
}

// The final phase threshold is -1 here while the other three are 0, so a setup that merely zeroes
// everything fails.
constexpr Outcome kOff = {0, 0, 0, -1, 0};

TEST(EdgeSetup, ThreeOutcomes) {
  expectOutcome({0, 1, 15, 3}, {3, 368, 13654, 0x7FFF, 0x7FFF});
  // Paper 13 has the table pair 11822 and 12702. Without borderless both drop by 212, giving 11610
  // and 12490, and the tail starts 120 after the final phase at 12610.
  expectOutcome({4, 0, 9, 13}, {6, 0, 11610, 12490, 12610});
  expectOutcome({6, 1, 10, 56}, {7, 308, 10622, 11502, 11622});
}

TEST(EdgeSetup, NoEdgeControlOutsideItsModesPapersAndMedia) {
  // Modes outside 5, 6, 8, 9, 10 and 15, on settings that would otherwise
  // give every phase.
  for (int32_t mode : {0, 1, 2, 3, 4, 7, 11, 12, 13, 14}) expectOutcome({4, 1, mode, 3}, kOff);
  // Paper sizes without tables.
  for (int16_t paper : {0, 1, 2, 4, 9, 14, 21, 47, 53, 57, -3}) expectOutcome({4, 1, 9, paper}, kOff);
  // Media indexes 2 and 3 either way; 0, 1 and 10 unless borderless.
  for (int16_t borderless : {0, 1}) {
    expectOutcome({2, borderless, 9, 3}, kOff);
    expectOutcome({3, borderless, 15, 3}, kOff);
  }
  for (int32_t media : {0, 1, 10}) {
    expectOutcome({media, 0, 15, 3}, kOff);
    // Borderless is compared with exactly 1: a value of 2 gives the same result as 0, not the same
    // as 1.
    expectOutcome({media, 2, 15, 3}, kOff);
  }
}

TEST(EdgeSetup, FlagsByMediaIndexAndBorderless) {
  for (int32_t media = 0; media <= 12; ++media) {
    for (int16_t borderless : {0, 1, 2}) {
      const bool b = borderless == 1;
      uint8_t expected = 0;
      // For these three indexes the loss of borderless clears the flags entirely, from 3 to 0. In
      // the last group it clears just bit 0, from 7 to 6.
      if (media == 0 || media == 1 || media == 10) expected = b ? 3 : 0;
      else if (media == 2 || media == 3) expected = 0;
      else expected = b ? 7 : 6;
      EXPECT_EQ(setUp({media, borderless, 9, 8})->edge.edgeFeedFlags, expected)
          << "media index " << media << " borderless " << borderless;
    }
  }
}

TEST(EdgeSetup, TopEdgeLimitByPrintMode) {
  struct Case {
    int32_t mode;
    int32_t limit;
  };
  for (const Case& c : {Case{15, 368}, Case{5, 328}, Case{8, 328}, Case{6, 308}, Case{9, 308}, Case{10, 308}}) {
    EXPECT_EQ(setUp({4, 1, c.mode, 20})->edge.topEdgeLimit, c.limit) << "mode " << c.mode;
    // Media index 0 leads to flags 3 and index 4 to flags 7, yet both must get the same limit: it
    // follows the print mode once the page is borderless.
    EXPECT_EQ(setUp({0, 1, c.mode, 20})->edge.topEdgeLimit, c.limit) << "mode " << c.mode;
    EXPECT_EQ(setUp({4, 0, c.mode, 20})->edge.topEdgeLimit, 0) << "mode " << c.mode;
  }
}

// Every paper row in each of the three outcomes; the final phase always
// begins 880 feed units after the bottom phase.
TEST(EdgeSetup, BottomTablesForEveryPaperRow) {
  struct Row {
    int16_t paper;
    int32_t early, late;
  };
  const Row rows[] = {
      {3, 12654, 13534}, {8, 10764, 11644}, {13, 11822, 12702}, {20, 5614, 6494},  {50, 4622, 5502},
      {51, 7032, 7912},  {52, 5822, 6702},  {55, 7032, 7912},   {56, 10622, 11502},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(r.late - r.early, 880);
    // All three thresholds shift by the same 212: the tail, late + 120 when borderless, becomes
    // late - 92.
    expectOutcome({4, 0, 9, r.paper}, {6, 0, r.early - 212, r.late - 212, r.late - 92});
    expectOutcome({11, 1, 9, r.paper}, {7, 308, r.early, r.late, r.late + 120});
    // With flags 3 the bottom phase begins where the tail would begin under flags 7. For paper 3
    // that is 13534 + 120 = 13654, and the two later thresholds stay at 0x7FFF.
    expectOutcome({10, 1, 15, r.paper}, {3, 368, r.late + 120, 0x7FFF, 0x7FFF});
    for (int16_t borderless : {0, 1}) {
      // Media index 12 and print mode 6 appear in none of the rows above, so the spacing is
      // checked as differences, free of the 212 shift.
      auto ctx = setUp({12, borderless, 6, r.paper});
      EXPECT_EQ(ctx->edge.finalEdgeStart - ctx->edge.bottomEdgeStart, 880) << "paper " << r.paper;
      EXPECT_EQ(ctx->edge.tailStart - ctx->edge.finalEdgeStart, 120) << "paper " << r.paper;
    }
  }
}

}  // namespace
}  // namespace inkweave
