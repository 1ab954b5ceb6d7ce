// Page-edge feed control: which feed and advance tables are in force and
// which head rows a pass finishes, zone by zone, on contexts of print modes 9
// and 10 whose edge state is set by hand; and the course of whole borderless
// pages through the zones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interface/context.h"
#include "passes/edge_control.h"
#include "passes/generic_scheduler.h"
#include "stream_decoder.h"
#include "support/hand_state.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::Job;
using test::PageJob;

// The rows a pass finishes, decided as a pass step decides them (the edge
// decisions included).
int32_t releasedRows(OutputContext& ctx, PassPlan& plan) {
  decideReleaseRows(ctx, plan);
  return plan.releaseRows;
}
using test::PlaneRun;

// Borderless pages with all three edge bits: mode 9 (media code 15, quality
// code 5) on paper size 3 and mode 10 (media code 26, quality code 0) on
// paper size 56.
constexpr Job kMode9Paper3 = {.media = 15, .quality = 5, .paper = 3, .borderless = 1};
constexpr Job kMode10Paper56 = {.media = 26, .quality = 0, .paper = 56, .borderless = 1};

// Position whose head coordinate 2 * position + 256 is p.
int32_t positionAt(int32_t p) { return (p - 256) / 2; }

class EdgeControl : public ::testing::Test {
 protected:
  explicit EdgeControl(const Job& config = kMode9Paper3) : job_(config) {}
  OutputContext& ctx() { return job_.context(); }

  // A 128-row plan at the context's position with data in head rows
  // [firstRow, lastRow].
  PassPlan plan(int16_t firstRow = 70, int16_t lastRow = 110) {
    PassPlan p;
    PassBuffers buffers;
    buildEmptyPlan(ctx(), p, buffers);
    p.firstRow = firstRow;
    p.lastRow = lastRow;
    return p;
  }

  const char* tableName(const int16_t* table) {
    OutputContext& c = ctx();
    if (table == c.page.feedSteps) return "feed";
    if (table == c.page.topFeedSteps) return "topFeed";
    if (table == c.page.bottomFeedSteps) return "bottomFeed";
    if (table == c.page.finalFeedSteps) return "finalFeed";
    if (table == c.page.lineSteps) return "line";
    if (table == c.page.topLineSteps) return "topLine";
    if (table == c.page.bottomLineSteps) return "bottomLine";
    if (table == c.page.finalLineSteps) return "finalLine";
    return "?";
  }

  PageJob job_;
};

TEST_F(EdgeControl, ContextsHaveAllThreeEdgeBits) {
  OutputContext& c = ctx();
  ASSERT_EQ(c.page.printMode, 9);
  EXPECT_EQ(c.edge.edgeFeedFlags, 7);
  EXPECT_EQ(c.edge.topEdgeLimit, 308);
  EXPECT_EQ(c.edge.bottomEdgeStart, 12654);
  EXPECT_EQ(c.edge.finalEdgeStart, 13534);
  EXPECT_EQ(c.edge.tailStart, 13654);
  PageJob mode10(kMode10Paper56);
  OutputContext& d = mode10.context();
  ASSERT_EQ(d.page.printMode, 10);
  EXPECT_EQ(d.edge.edgeFeedFlags, 7);
  EXPECT_EQ(d.edge.topEdgeLimit, 308);
  EXPECT_EQ(d.edge.bottomEdgeStart, 10622);
  EXPECT_EQ(d.edge.finalEdgeStart, 11502);
  EXPECT_EQ(d.edge.tailStart, 11622);
}

// ---------------------------------------------------------------------------
// Table choices.

TEST_F(EdgeControl, TableChoiceByZoneAndLatches) {
  struct Case {
    const char* name;
    uint8_t flags;
    int32_t p;
    int16_t bottomActive;
    int32_t tailActive;
    int32_t tailDone;
    const char* feed;
    const char* line;
  };
  const Case cases[] = {
      {"BelowTopLimit", 7, 306, 0, 0, 0, "topFeed", "topLine"},
      // The test is P < topEdgeLimit: at the limit the top tables are over.
      {"AtTopLimit", 7, 308, 0, 0, 0, "feed", "line"},
      {"TopBeforeTail", 7, 306, 1, 1, 1, "topFeed", "topLine"},
      {"MiddleOfPage", 7, 5000, 0, 0, 0, "feed", "line"},
      // Past the bottom start, the zone counts only once it has begun.
      {"BottomNotBegun", 7, 12700, 0, 0, 0, "feed", "line"},
      {"BottomBegun", 7, 12700, 1, 0, 0, "bottomFeed", "bottomLine"},
      {"BottomBegunButAbove", 7, 12600, 1, 0, 0, "feed", "line"},
      {"Tail", 7, 12700, 1, 1, 0, "finalFeed", "finalLine"},
      {"AfterTailDone", 7, 12700, 1, 0, 1, "bottomFeed", "bottomLine"},
      {"AfterTailDoneFinalDue", 7, 12700, 1, 1, 1, "finalFeed", "bottomLine"},
      // Without the final bit the tail latches mean nothing.
      {"TailWithoutFinalBit", 3, 12700, 1, 1, 1, "bottomFeed", "bottomLine"},
      // Without the top bit the top zone does not exist.
      {"TopWithoutTopBit", 6, 306, 0, 0, 0, "feed", "line"},
      // No edge control: the normal tables whatever the state.
      {"NoEdgeControl", 0, 306, 1, 1, 1, "feed", "line"},
      {"NoEdgeControlBottom", 0, 12700, 1, 1, 0, "feed", "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputContext& x = ctx();
    test::setEdgeLatches(
        x, {.flags = c.flags, .bottomActive = c.bottomActive, .tailActive = c.tailActive, .tailDone = c.tailDone});
    // The line choice first: it has no side effect.
    EXPECT_STREQ(tableName(lineStepsAt(x, positionAt(c.p))), c.line);
    EXPECT_EQ(x.edge.tailActive, c.tailActive);
    EXPECT_STREQ(tableName(takeFeedSteps(x, positionAt(c.p))), c.feed);
  }
}

// After tailDone the first feed choice still gives the final table and
// clears tailActive; every later one gives the bottom table.
TEST_F(EdgeControl, FinalFeedTableOnceAfterTailDone) {
  OutputContext& x = ctx();
  test::setEdgeLatches(x, {.bottomActive = 1, .tailActive = 1, .tailDone = 1});
  const int32_t position = positionAt(13700);
  EXPECT_STREQ(tableName(takeFeedSteps(x, position)), "finalFeed");
  EXPECT_EQ(x.edge.tailActive, 0);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(tableName(takeFeedSteps(x, position)), "bottomFeed");
  EXPECT_STREQ(tableName(lineStepsAt(x, position)), "bottomLine");
  EXPECT_EQ(x.edge.tailDone, 1);
}

// ---------------------------------------------------------------------------
// Release limits of print mode 9: passCount 12, nozzles 4..123, R 120, B 60,
// E 50; lineSteps all 20, the edge advances 20 0 20 0 ...; finalFeedSteps
// 21 0 19 0 21 0 19 0 0 0 0 0.

// Top limit: 123 - 60 + 1 + topLineSteps[i + 1] / 2, then while the
// accumulated advance from topEdgeLimit stays below 2 * (120 + position), at
// most 11 rounds back over the steps made with top advances.
TEST_F(EdgeControl, TopLimit) {
  struct Case {
    const char* name;
    int32_t position;
    int16_t feedIndex;
    int16_t limit;
  };
  const Case cases[] = {
      {"NoRoundWhenAlreadyThere", 0, 0, 64},
      // The test comes before the first round: none is made at position 0.
      {"TestBeforeTheFirstRound", 0, 1, 74},
      {"SevenRounds", 100, 0, 34},
      {"SevenRoundsFromIndex3", 100, 3, 34},
      // At P = topEdgeLimit + 2R the target needs 12 rounds; 11 are made.
      {"AtMostElevenRounds", 146, 0, 14},
      {"AtTheTopLimitItself", 26, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputContext& x = ctx();
    test::placeHead(x, {.position = c.position, .feedIndex = c.feedIndex, .passPhase = c.feedIndex});
    PassPlan p = plan();
    EXPECT_EQ(releasedRows(x, p), c.limit);
    EXPECT_EQ(p.height, 128);
    EXPECT_EQ(x.head.position, c.position);
  }
}

// The top zone of the release limit ends at P = topEdgeLimit + 2R: one
// step further a bottom zone placed there by hand begins.
TEST_F(EdgeControl, TopLimitHoldsUpToTopEdgeLimitPlus2R) {
  for (const int32_t p : {548, 550}) {
    SCOPED_TRACE(::testing::Message() << "P " << p);
    PageJob fresh(kMode9Paper3);
    OutputContext& x = fresh.context();
    test::setEdgeLatches(x, {.bottomStart = 500});
    test::placeHead(x, {.position = positionAt(p), .feedIndex = 1, .passPhase = 1});
    PassPlan q;
    PassBuffers buffers;
    buildEmptyPlan(x, q, buffers);
    releasedRows(x, q);
    EXPECT_EQ(x.edge.bottomEdgeActive, p == 548 ? 0 : 1);
  }
}

// The bottom zone begins at the first pass with odd phase once P reaches
// bottomEdgeStart, and is anchored there.
TEST_F(EdgeControl, BottomZoneBeginsOnAnOddPhase) {
  OutputContext& x = ctx();
  test::placeHead(x, {.position = positionAt(12654)});  // exactly bottomEdgeStart, phase 0
  PassPlan even = plan();
  EXPECT_EQ(releasedRows(x, even), 4 + 20 / 2);  // the normal limit
  EXPECT_EQ(x.edge.bottomEdgeActive, 0);
  EXPECT_EQ(x.edge.bottomEdgeStart, 12654);

  test::placeHead(x, {.position = positionAt(12674), .feedIndex = 1, .passPhase = 1});
  test::setEdgeLatches(x, {.passCounter = 40});  // a count from before the zone
  PassPlan odd = plan();
  EXPECT_EQ(releasedRows(x, odd), 14);
  EXPECT_EQ(x.edge.bottomEdgeActive, 1);
  EXPECT_EQ(x.edge.bottomEdgeStart, 12674);
  EXPECT_EQ(x.edge.edgePassCounter, 0);
  EXPECT_EQ(odd.height, 128);
}

// Bottom limit: firstNozzle + lineSteps[i + 1] / 2 plus, for each of the
// last min(n, 11) steps, (lineSteps - bottomLineSteps) / 2. A pass is cut
// only after a whole cycle in the zone, only when head rows 0..63 are empty
// and only before finalEdgeStart.
TEST_F(EdgeControl, BottomLimitAndCutPass) {
  struct Case {
    const char* name;
    uint8_t flags;
    int32_t p;
    int16_t feedIndex;
    int32_t counter;
    int16_t firstRow;
    int16_t limit;
    bool cut;
  };
  const Case cases[] = {
      {"FirstSteps", 7, 12700, 3, 0, 70, 14, false},
      {"FiveSteps", 7, 12700, 3, 5, 70, 44, false},
      {"ElevenSteps", 7, 12700, 3, 11, 70, 74, false},
      {"WholeCycleCut", 7, 12700, 3, 12, 70, 74 - 64, true},
      {"WholeCycleCutEvenIndex", 7, 12700, 4, 30, 64, 64 - 64, true},
      {"DataInRow63", 7, 12700, 3, 12, 63, 74, false},
      {"AtFinalEdgeStart", 7, 13534, 3, 12, 70, 74, false},
      {"CutWithoutFinalBit", 3, 13534, 3, 12, 70, 74 - 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageJob fresh(kMode9Paper3);
    OutputContext& x = fresh.context();
    test::setEdgeLatches(x, {.flags = c.flags, .bottomActive = 1, .passCounter = c.counter, .bottomStart = 12660});
    test::placeHead(x, {.position = positionAt(c.p), .feedIndex = c.feedIndex, .passPhase = c.feedIndex});
    PassPlan q;
    PassBuffers buffers;
    buildEmptyPlan(x, q, buffers);
    q.firstRow = c.firstRow;
    q.lastRow = 110;
    const int32_t position = x.head.position;
    EXPECT_EQ(releasedRows(x, q), c.limit);
    EXPECT_EQ(x.head.position, position);  // a cut keeps the context's position
    EXPECT_EQ(q.height, c.cut ? 64 : 128);
    EXPECT_EQ(q.position, position + (c.cut ? 64 : 0));
    EXPECT_EQ(q.firstRow, c.firstRow - (c.cut ? 64 : 0));
    EXPECT_EQ(q.lastRow, 110 - (c.cut ? 64 : 0));
    EXPECT_EQ(x.edge.finalEdgeArmed, c.cut && (c.flags & 4) != 0 ? 1 : 0);
    EXPECT_EQ(x.edge.bottomEdgeStart, 12660);
    EXPECT_EQ(x.page.firstNozzle, 4);
  }
}

// Once armed and at finalEdgeStart the scan window becomes head rows 0..119
// and both positions move 64 rows, once; the limit then follows
// bottomLineSteps from the new firstNozzle 0.
TEST_F(EdgeControl, OneTimeShift) {
  OutputContext& x = ctx();
  test::setEdgeLatches(x, {.bottomActive = 1, .finalArmed = 1, .passCounter = 20});
  test::placeHead(x, {.position = positionAt(13536), .feedIndex = 3, .passPhase = 3});
  PassPlan first = plan(80, 120);
  const int32_t position = x.head.position;
  EXPECT_EQ(releasedRows(x, first), 20 / 2 + 0);
  EXPECT_EQ(x.edge.finalEdgeActive, 1);
  EXPECT_EQ(x.edge.finalEdgeStart, 13536);
  EXPECT_EQ(x.edge.tailStart, 13536 + 248);
  EXPECT_EQ(activeFirstNozzle(x), 0);
  EXPECT_EQ(activeLastNozzle(x), 119);
  EXPECT_EQ(x.page.firstNozzle, 4) << "the mode's window stays as the page set it";
  EXPECT_EQ(x.head.position, position + 64);
  EXPECT_EQ(first.position, position + 64);
  EXPECT_EQ(first.firstRow, 16);
  EXPECT_EQ(first.lastRow, 56);
  EXPECT_EQ(first.height, 128);

  // Later passes before the tail: no second shift.
  test::placeHead(x, {.position = positionAt(13600), .feedIndex = 4, .passPhase = 3});
  PassPlan later = plan(80, 120);
  const int32_t laterPosition = x.head.position;
  EXPECT_EQ(releasedRows(x, later), 0 / 2 + 0);
  EXPECT_EQ(x.head.position, laterPosition);
  EXPECT_EQ(later.position, laterPosition);
  EXPECT_EQ(later.firstRow, 80);
  EXPECT_EQ(x.edge.tailStart, 13536 + 248);
}

// The tail begins at tailStart and is anchored there, with the counter
// reset before the limit reads it.
TEST_F(EdgeControl, TailBeginsWithCounterZero) {
  OutputContext& x = ctx();
  test::setEdgeLatches(x, {.bottomActive = 1, .finalArmed = 1, .finalActive = 1, .passCounter = 300,  // a stale count
                           .tailStart = 13800});
  test::placeHead(x, {.position = positionAt(13802), .feedIndex = 7});
  PassPlan p = plan();
  // k = 8: finalLineSteps[8] / 2 = 10, no rounds.
  EXPECT_EQ(releasedRows(x, p), 10);
  EXPECT_EQ(x.edge.tailActive, 1);
  EXPECT_EQ(x.edge.tailStart, 13802);
  EXPECT_EQ(x.edge.edgePassCounter, 0);
  EXPECT_EQ(x.edge.tailDone, 0);
}

// A page that passes tailStart before the shift starts the tail and never
// shifts: the tail test comes first.
TEST_F(EdgeControl, TailBeforeShift) {
  OutputContext& x = ctx();
  test::setEdgeLatches(x, {.bottomActive = 1, .finalArmed = 1});
  test::placeHead(x, {.position = positionAt(13660), .feedIndex = 7});
  PassPlan p = plan();
  const int32_t position = x.head.position;
  EXPECT_EQ(releasedRows(x, p), 4 + 10);
  EXPECT_EQ(x.edge.tailActive, 1);
  EXPECT_EQ(x.edge.finalEdgeActive, 0);
  EXPECT_EQ(x.page.firstNozzle, 4);
  EXPECT_EQ(x.page.lastNozzle, 123);
  EXPECT_EQ(x.head.position, position);
  EXPECT_EQ(p.position, position);
}

// Tail limit: firstNozzle + finalLineSteps[k] / 2 plus, for each step since
// the tail began, (finalLineSteps - finalFeedSteps) / 2 going back from
// k - 1. The differences 20 - 21 halve to 0, not -1. tailDone is set once
// the limit passes 50 + finalLineSteps[k] / 2.
TEST_F(EdgeControl, TailLimitAndTailDone) {
  struct Case {
    int32_t counter;
    int16_t limit;
    int32_t tailDone;
  };
  for (const Case c : {Case{1, 10, 0}, Case{12, 30, 0}, Case{35, 60, 0}, Case{36, 70, 1}}) {
    SCOPED_TRACE(::testing::Message() << "steps in the tail " << c.counter);
    PageJob fresh(kMode9Paper3);
    OutputContext& x = fresh.context();
    test::setEdgeLatches(x, {.bottomActive = 1, .finalArmed = 1, .finalActive = 1, .tailActive = 1,
                             .passCounter = c.counter, .tailStart = 13800});
    test::placeHead(x, {.position = positionAt(13900), .feedIndex = 7});
    PassPlan p;
    PassBuffers buffers;
    buildEmptyPlan(x, p, buffers);
    EXPECT_EQ(releasedRows(x, p), c.limit);
    EXPECT_EQ(x.edge.tailDone, c.tailDone);
    EXPECT_EQ(x.edge.tailStart, 13800);
    EXPECT_EQ(x.edge.edgePassCounter, c.counter);
  }
}

// After tailDone the limit is the bottom limit over a whole cycle: the
// counter is set to passCount before the limit reads it.
TEST_F(EdgeControl, BottomLimitAfterTailDoneSeesAWholeCycle) {
  OutputContext& x = ctx();
  test::setEdgeLatches(
      x, {.bottomActive = 1, .finalArmed = 1, .finalActive = 1, .tailActive = 1, .tailDone = 1, .passCounter = 3});
  test::placeHead(x, {.position = positionAt(14000)});
  PassPlan p = plan();
  // 10 + 11 rounds back from index 0: five odd indexes add 10 each.
  EXPECT_EQ(releasedRows(x, p), 60);
  EXPECT_EQ(x.edge.edgePassCounter, 12);
  EXPECT_EQ(p.height, 128);
}

// Without edge control the limit is the normal one whatever the state.
TEST_F(EdgeControl, NoEdgeControlGivesTheNormalLimit) {
  OutputContext& x = ctx();
  test::setEdgeLatches(x, {.flags = 0, .bottomActive = 1, .finalArmed = 1, .passCounter = 50});
  for (const int32_t p : {300, 12700, 13600, 14000}) {
    test::placeHead(x, {.position = positionAt(p)});
    PassPlan q = plan();
    EXPECT_EQ(releasedRows(x, q), 14) << "P " << p;
    EXPECT_EQ(q.height, 128);
    EXPECT_EQ(x.edge.finalEdgeActive, 0);
    EXPECT_EQ(x.edge.tailActive, 0);
  }
}

// Mode 10: lineSteps 20 0 20 20 ..., the normal limit reads passPhase.
TEST(EdgeControlMode10, NormalLimitFollowsThePassPhase) {
  PageJob job(kMode10Paper56);
  OutputContext& x = job.context();
  ASSERT_EQ(x.page.printMode, 10);
  for (const int16_t phase : {0, 1, 4, 15}) {
    test::placeHead(x, {.position = positionAt(5000), .feedIndex = static_cast<int16_t>((phase + 7) % 16), .passPhase = phase});
    PassPlan q;
    PassBuffers buffers;
    buildEmptyPlan(x, q, buffers);
    const int16_t expected = (phase + 1) % 4 == 1 ? 4 : 14;
    EXPECT_EQ(releasedRows(x, q), expected) << "phase " << phase;
  }
}

// ---------------------------------------------------------------------------
// The course of a whole page through the zones.

struct ZoneEvent {
  int32_t line;
  int32_t p;  // head coordinate when it was seen
};

// Sends a dense borderless page line by line, watching the edge latches
// after every line. Zones must begin in the order top, bottom, armed, shift,
// tail, tailDone, each once, with the thresholds anchored as they begin.
void expectZoneCourse(const Job& config, int32_t lines, int32_t pixels) {
  PageJob job(config);
  OutputContext& x = job.context();
  const int32_t bottomStart = x.edge.bottomEdgeStart;
  const int32_t finalStart = x.edge.finalEdgeStart;
  const int32_t pc = x.page.passCount;
  std::mt19937 rng(static_cast<uint32_t>(lines));
  ZoneEvent bottom{-1, 0}, armed{-1, 0}, shift{-1, 0}, tail{-1, 0}, done{-1, 0}, finalGiven{-1, 0};
  int32_t counterWhenArmed = -1;
  bool topTablesAboveLimitOnly = true;
  for (int32_t line = 0; line < lines; ++line) {
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p)
      if (x.page.planeBits[p] != 0) runs.push_back(test::randomRun(rng, x.page.planeBits[p], 100, 100 + pixels, 0.3));
    ASSERT_EQ(job.line(line, runs), OUTPUT_OK) << "line " << line;
    const int32_t p = 2 * x.head.position + 256;
    if (x.head.currentLineSteps == x.page.topLineSteps && x.head.tableSelectPosition * 2 + 256 >= x.edge.topEdgeLimit)
      topTablesAboveLimitOnly = false;
    if (bottom.line < 0 && x.edge.bottomEdgeActive != 0) bottom = {line, p};
    if (armed.line < 0 && x.edge.finalEdgeArmed != 0) {
      armed = {line, p};
      counterWhenArmed = x.edge.edgePassCounter;
    }
    if (shift.line < 0 && x.edge.finalEdgeActive != 0) {
      shift = {line, p};
      EXPECT_EQ(activeFirstNozzle(x), 0);
      EXPECT_EQ(activeLastNozzle(x), 119);
      EXPECT_GE(x.edge.finalEdgeStart, finalStart);
      if (x.edge.tailActive == 0) {
        EXPECT_EQ(x.edge.tailStart, x.edge.finalEdgeStart + 248);
      }
    }
    if (tail.line < 0 && x.edge.tailActive != 0) tail = {line, p};
    if (done.line < 0 && x.edge.tailDone != 0) done = {line, p};
    if (done.line >= 0 && finalGiven.line < 0 && x.edge.tailActive == 0) finalGiven = {line, p};
  }
  ASSERT_EQ(job.flush(), OUTPUT_OK);

  EXPECT_TRUE(topTablesAboveLimitOnly);
  ASSERT_GE(bottom.line, 0) << "the bottom zone never began";
  EXPECT_GE(x.edge.bottomEdgeStart, bottomStart);
  ASSERT_GE(armed.line, bottom.line);
  EXPECT_GE(counterWhenArmed, pc);
  ASSERT_GE(shift.line, armed.line) << "the one-time shift never happened";
  ASSERT_GE(tail.line, shift.line);
  EXPECT_GE(x.edge.tailStart, x.edge.finalEdgeStart + 248);
  ASSERT_GE(done.line, tail.line);
  ASSERT_GE(finalGiven.line, done.line) << "tailActive stayed set after tailDone";

  // Cut passes of 64 rows went out.
  const decoder::Stream stream = decoder::decode(job.bytes());
  ASSERT_TRUE(stream.ok()) << stream.fault->message;
  size_t cut = 0;
  for (const decoder::Pass& pass : stream.passes)
    if (pass.height == 64) ++cut;
  EXPECT_GT(cut, 0u);
}

TEST(EdgeZoneCourse, Mode9OnPaper20) { expectZoneCourse({.media = 15, .quality = 5, .paper = 20, .borderless = 1}, 3600, 120); }
TEST(EdgeZoneCourse, Mode10OnPaper56) { expectZoneCourse(kMode10Paper56, 6200, 64); }

}  // namespace
}  // namespace inkweave
