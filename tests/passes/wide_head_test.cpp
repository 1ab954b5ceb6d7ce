// The schedulers of the wide-head modes: what classifyWide and classifyMode2
// make of the rows under the head, how far wideStep and mode2Step move the
// paper and the head, the dense 320-row pass printed in two sweeps, the
// mode-2 move that must not cost a pass, and pass-buffer failures inside a
// step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/print_modes.h"
#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "interface/memory.h"
#include "passes/generic_scheduler.h"
#include "passes/head_motion.h"
#include "passes/pass_engine.h"
#include "passes/wide_head.h"
#include "raster/pass_masks.h"
#include "stream_decoder.h"
#include "support/hand_state.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::Job;
using test::PageJob;
using test::PlaneRun;

// A plane and head row holding stored bytes.
struct HeadRow {
  int plane;
  int32_t row;
};

// A page context whose rows under the head are filled by hand, at a head
// position well inside the page.
class HandRows {
 public:
  explicit HandRows(const Job& job, int32_t position = 2000) : job_(job) {
    test::placeHead(ctx(), {.position = position});
  }
  OutputContext& ctx() { return job_.context(); }
  PageJob& job() { return job_; }

  // Head row `row` of `plane` holds `count` stored bytes of value `value`
  // from byte `firstByte` on (value 0: the row counts as data but places no
  // dot).
  void put(int plane, int32_t row, int16_t count = 4, uint8_t value = 0, int16_t firstByte = 0) {
    test::storeRow(ctx(), plane, ctx().head.position + row, count, value, firstByte);
  }
  void put(const std::vector<HeadRow>& rows) {
    for (const HeadRow& r : rows) put(r.plane, r.row);
  }
  // Whether row `row` below head position `position` is still stored.
  bool storedBelow(int32_t position, int plane, int32_t row) { return test::rowStored(ctx(), plane, position + row); }

  PassPlan emptyPlan() {
    PassPlan plan;
    buildEmptyPlan(ctx(), plan, buffers_);
    return plan;
  }
  PassBuffers& buffers() { return buffers_; }

 private:
  PageJob job_;
  PassBuffers buffers_{};
};

// Bit s set for every head slot s whose slotUsed is set.
int slotBits(const PassPlan& plan) {
  int bits = 0;
  for (int s = 0; s < kHeadSlots; ++s)
    if (plan.slotUsed[s] != 0) bits |= 1 << s;
  return bits;
}

constexpr int slots(std::initializer_list<int> list) {
  int bits = 0;
  for (int s : list) bits |= 1 << s;
  return bits;
}

// ---------------------------------------------------------------------------
// classifyWide and wideStep, print modes 0 and 1.

struct WideCase {
  const char* name;
  std::vector<HeadRow> rows;
  WideKind result;
  int16_t firstRow;  // after classification
  int16_t lastRow;
  int16_t colourStart;
  int slotsSet;
  // The step (no dot is placed, so nothing is sent and the feed stays pending).
  int32_t moved;   // position after the step minus before
  int32_t feed;    // pendingFeed added
  int16_t rowsToNextPass;
  int16_t height;        // plan height, 320 when no pass
  int32_t passOffset;    // plan position minus the position before the step
  int16_t passFirstRow;  // plan rows as composed
  int16_t passLastRow;
};

const WideCase kWideCases[] = {
    // Nothing within rows 0..447: move on by 320 rows, 640 feed units.
    {"EmptyWithin447Rows", {}, WideKind::MoveToData, 320, 0, 0, 0, 320, 640, 320, 320, 0, 320, 0},
    // First data only in a colour plane, below head row 0: move on to it.
    {"ColourFirstAtRow37", {{1, 37}}, WideKind::MoveToData, 37, 0, 0, 0, 37, 74, 37, 320, 0, 37, 0},
    {"BlackFirstAtRow1", {{3, 1}, {0, 2}}, WideKind::MoveToData, 1, 0, 0, 0, 1, 2, 1, 320, 0, 1, 0},
    // A first data row past 320 moves at most 320 rows.
    {"ColourFirstAtRow400", {{2, 400}}, WideKind::MoveToData, 400, 0, 0, 0, 320, 640, 320, 320, 0, 320, 0},
    // Colour beginning before head row 256: a 128-row pass of every plane;
    // colour rows from 128 on are seen but not printed by it.
    {"ColourAt200", {{3, 0}, {1, 200}}, WideKind::AllPlanesPass, 0, 200, 0, slots({3}), 128, 256, 128, 128, 0, 0, 127},
    {"ColourAt255", {{3, 0}, {1, 255}}, WideKind::AllPlanesPass, 0, 255, 0, slots({3}), 128, 256, 128, 128, 0, 0, 127},
    {"ColourAt128", {{3, 0}, {1, 128}}, WideKind::AllPlanesPass, 0, 128, 0, slots({3}), 128, 256, 128, 128, 0, 0, 127},
    {"ColourAt100And130", {{3, 0}, {0, 100}, {2, 130}}, WideKind::AllPlanesPass, 0, 130, 0, slots({0, 3}), 128, 256,
     128, 128, 0, 0, 127},
    // Every colour plane with data below row 128 is printed, not only the
    // plane whose data came first.
    {"TwoColourPlanesBelow128", {{3, 0}, {0, 100}, {2, 110}}, WideKind::AllPlanesPass, 0, 110, 0, slots({0, 2, 3}),
     128, 256, 128, 128, 0, 0, 110},
    {"ColourOnlyAtRow0", {{2, 0}, {2, 50}}, WideKind::AllPlanesPass, 0, 50, 0, slots({2}), 128, 256, 128, 128, 0, 0,
     50},
    // Colour from head row 256 on: a 320-row black pass moved back so that
    // it ends where the colour begins.
    {"ColourAt300", {{3, 0}, {1, 300}}, WideKind::BlackBeforeColour, 0, 300, 172, slots({3}), 172, 344, 172, 320,
     -148, 148, 319},
    {"ColourAt256", {{3, 0}, {0, 256}}, WideKind::BlackBeforeColour, 0, 256, 128, slots({3}), 128, 256, 128, 320,
     -192, 192, 319},
    {"ColourAt447", {{3, 0}, {3, 40}, {2, 447}}, WideKind::BlackBeforeColour, 0, 447, 319, slots({3}), 319, 638, 319,
     320, -1, 1, 319},
    // No colour within 448 rows: a 320-row black pass, 542 feed units now
    // and 96 with the next pass.
    {"BlackOnly", {{3, 0}, {3, 319}}, WideKind::BlackPass, 0, 319, 0, slots({3}), 320, 638, 320, 320, 0, 0, 319},
};

class WideClassification : public ::testing::TestWithParam<int32_t> {};

TEST_P(WideClassification, ResultsAndMovesOfTheExampleRows) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    HandRows rows(test::jobForMode(GetParam()));
    ASSERT_EQ(rows.ctx().page.printMode, GetParam());
    rows.put(c.rows);
    PassPlan plan = rows.emptyPlan();
    EXPECT_EQ(classifyWide(rows.ctx(), plan), c.result);
    EXPECT_EQ(plan.firstRow, c.firstRow);
    EXPECT_EQ(plan.lastRow, c.lastRow);
    EXPECT_EQ(plan.colourStart, c.colourStart);
    EXPECT_EQ(slotBits(plan), c.slotsSet);
  }
}

TEST_P(WideClassification, StepMovesHeadAndPaper) {
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    HandRows rows(test::jobForMode(GetParam()));
    rows.put(c.rows);
    OutputContext& ctx = rows.ctx();
    const int32_t before = ctx.head.position;
    test::setPendingFeed(ctx, 1000);
    setRowsSincePass(ctx, 9);
    PassPlan plan = rows.emptyPlan();
    wideStep(ctx, plan, rows.buffers());
    EXPECT_EQ(ctx.delivery.allocationFailed, 0);
    EXPECT_EQ(ctx.head.position - before, c.moved);
    EXPECT_EQ(ctx.head.pendingFeed - 1000, c.feed);
    EXPECT_EQ(ctx.head.rowsToNextPass, c.rowsToNextPass);
    EXPECT_EQ(ctx.head.rowsSincePass, 0);
    EXPECT_EQ(plan.height, c.height);
    if (c.result != WideKind::MoveToData) {
      EXPECT_EQ(plan.position - before, c.passOffset);
      EXPECT_EQ(plan.firstRow, c.passFirstRow);
      EXPECT_EQ(plan.lastRow, c.passLastRow);
    } else {
      EXPECT_EQ(plan.firstRow, c.passFirstRow);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WideClassification, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

// Modes 11 and 12 print black alone: each step either moves on to the next
// data row or prints a 320-row pass moving 320 rows and 638 feed units.
TEST(WideBlackOnlyModes, EveryStepMovesToDataOrPrints320Rows) {
  for (const int32_t mode : {11, 12}) {
    std::mt19937 rng(static_cast<uint32_t>(mode));
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", trial " << trial);
      HandRows rows(test::jobForMode(mode));
      ASSERT_EQ(rows.ctx().page.printMode, mode);
      std::uniform_int_distribution<int32_t> rowPick(0, 319);
      int32_t first = 320;
      const int n = trial % 5;  // trial 0: no data at all
      for (int i = 0; i < n; ++i) {
        const int32_t r = trial % 3 == 0 && i == 0 ? 0 : rowPick(rng);
        rows.put(3, r);
        if (r < first) first = r;
      }
      OutputContext& ctx = rows.ctx();
      const int32_t before = ctx.head.position;
      const int32_t feedBefore = ctx.head.pendingFeed;
      PassPlan plan = rows.emptyPlan();
      PassPlan probe = plan;
      const WideKind result = classifyWide(ctx, probe);
      ASSERT_TRUE(result == WideKind::MoveToData || result == WideKind::BlackPass) << static_cast<int>(result);
      wideStep(ctx, plan, rows.buffers());
      ASSERT_EQ(ctx.delivery.allocationFailed, 0);
      if (first == 0) {
        EXPECT_EQ(result, WideKind::BlackPass);
        EXPECT_EQ(ctx.head.position - before, 320);
        EXPECT_EQ(ctx.head.pendingFeed - feedBefore, 542 + 96);
        EXPECT_EQ(ctx.head.rowsToNextPass, 320);
      } else {
        EXPECT_EQ(result, WideKind::MoveToData);
        EXPECT_EQ(ctx.head.position - before, first);
        EXPECT_EQ(ctx.head.pendingFeed - feedBefore, 2 * first);
        EXPECT_EQ(ctx.head.rowsToNextPass, first);
      }
    }
  }
}

// On a page, 320-row black passes follow each other with 542 + 96 = 638 feed
// units between them: one feed unit less than 320 rows.
TEST(WideBlackOnlyModes, ConsecutiveBlackPassesFeed638Units) {
  for (const int32_t mode : {11, 12}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    PageJob job(test::jobForMode(mode));
    ASSERT_EQ(job.context().page.printMode, mode);
    PlaneRun run;
    run.bytes.assign(8, 0x81);
    run.width = 64;
    for (int32_t line = 0; line < 800; ++line) ASSERT_EQ(job.line(line, {run}), OUTPUT_OK);
    ASSERT_EQ(job.flush(), OUTPUT_OK);
    const decoder::Stream stream = decoder::decode(job.bytes());
    ASSERT_TRUE(stream.ok()) << stream.fault->message;
    ASSERT_GE(stream.passes.size(), 4u);
    for (size_t i = 1; i < stream.passes.size(); ++i) {
      EXPECT_EQ(stream.passes[i].height, 320) << "pass " << i;
      EXPECT_EQ(stream.passes[i].feed - stream.passes[i - 1].feed, 638) << "pass " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// classifyMode2 and mode2Step.

struct Mode2Case {
  const char* name;
  int16_t phase;
  std::vector<HeadRow> rows;
  Mode2Kind result;
  int16_t firstRow;
  int16_t lastRow;
  int16_t colourStart;
  int slotsSet;
  int16_t blackPhase;
  // The step.
  int32_t moved;
  int32_t feed;
  int16_t phaseAfter;
  int16_t height;  // 320 when no pass was planned at a different height
};

const Mode2Case kMode2Cases[] = {
    // First data at head row 320 or beyond, or none: move 320 - 59 - 5 rows.
    {"FirstDataAtRow320", 0, {{0, 320}}, Mode2Kind::NothingInReach, 640, 0, 0, 0, 0, 256, 512, 0, 320},
    {"FirstDataAtRow400InPhase1", 1, {{1, 400}}, Mode2Kind::NothingInReach, 640, 0, 0, 0, 1, 256, 512, 0, 320},
    {"Nothing", 1, {}, Mode2Kind::NothingInReach, 640, 0, 0, 0, 1, 256, 512, 0, 320},
    // Data too far ahead for a pass now: one table step plus 5 rows.
    {"ColourInFarZoneOnly", 0, {{0, 310}}, Mode2Kind::TableStep, 310, 310, 0, 0, 0, 64, 128, 0, 320},
    {"BlackAtRow66InPhase1", 1, {{3, 66}}, Mode2Kind::TableStep, 66, 66, 0, slots({3}), 1, 66, 132, 0, 320},
    // ... but never past the first data: in phase 1 the step of 66 rows would
    // pass over black at rows 64 and 65, so the move goes to it.
    {"BlackAtRow64InPhase1", 1, {{3, 64}}, Mode2Kind::BlackAhead, 64, 64, 0, slots({3}), 1, 64, 128, 1, 320},
    // Black within the first 64 rows and no colour near: move to it (the
    // phase stays), or print it in a 320-row pass when it is at row 0.
    {"BlackAtRow20", 1, {{3, 20}}, Mode2Kind::BlackAhead, 20, 20, 0, slots({3}), 1, 20, 40, 1, 320},
    {"BlackAtRow0", 1, {{3, 0}, {3, 300}}, Mode2Kind::BlackAhead, 0, 300, 0, slots({3}), 1, 256, 122 + 382 + 10, 0,
     320},
    // Black with colour only in the far zone: a 320-row black pass placed
    // before the colour.
    {"BlackBeforeFarColour", 0, {{3, 10}, {1, 310}}, Mode2Kind::BlackBeforeFarColour, 10, 310, 310, slots({3}), 0, 64,
     128, 0, 320},
    // Colour in the near zone: 128-row passes advancing 61 and 59 rows.
    {"ColourNearInPhase0", 0, {{0, 10}, {3, 5}, {1, 70}}, Mode2Kind::MaskedPass, 5, 70, 0, slots({0, 1, 3}), 0, 61,
     118, 1, 128},
    {"ColourAt200NotPrintedYet", 0, {{0, 10}, {1, 200}}, Mode2Kind::MaskedPass, 10, 119, 0, slots({0}), 0, 61, 118, 1,
     128},
    // Black beginning at K + 64 or later is left out of the pass.
    {"BlackAtKPlus64LeftOut", 0, {{0, 10}, {3, 125}}, Mode2Kind::MaskedPass, 10, 10, 0, slots({0}), 0, 61, 118, 1, 128},
    // Every colour row before K and black present: lastRow K - 1 and the
    // black phase flips.
    {"BlackAtKPlus63Kept", 0, {{0, 10}, {3, 124}}, Mode2Kind::MaskedPass, 10, 60, 0, slots({0, 3}), 1, 61, 118, 1, 128},
    {"ColourBeforeKInPhase1", 1, {{2, 5}, {3, 0}}, Mode2Kind::MaskedPass, 0, 58, 0, slots({2, 3}), 0, 59, 122, 0, 128},
    // Near-zone colour beginning at the threshold or later: move on.
    {"ColourFromRow125InPhase0", 0, {{0, 125}}, Mode2Kind::TableStep, 125, 125, 0, slots({0}), 0, 64, 128, 0, 320},
    {"ColourFromRow124InPhase0", 0, {{0, 124}}, Mode2Kind::MaskedPass, 124, 119, 0, slots({0}), 0, 61, 118, 1, 128},
    {"ColourFromRow127InPhase1", 1, {{0, 127}}, Mode2Kind::TableStep, 127, 127, 0, slots({0}), 1, 66, 132, 0, 320},
};

TEST(Mode2Classification, ResultsAndMovesOfTheExampleRows) {
  for (const Mode2Case& c : kMode2Cases) {
    SCOPED_TRACE(c.name);
    HandRows rows(test::jobForMode(2));
    OutputContext& ctx = rows.ctx();
    ASSERT_EQ(ctx.page.printMode, 2);
    setPassPhase(ctx, c.phase);
    rows.put(c.rows);
    PassPlan plan = rows.emptyPlan();
    EXPECT_EQ(classifyMode2(ctx, plan), c.result);
    EXPECT_EQ(plan.firstRow, c.firstRow);
    EXPECT_EQ(plan.lastRow, c.lastRow);
    EXPECT_EQ(plan.colourStart, c.colourStart);
    EXPECT_EQ(slotBits(plan), c.slotsSet);
    EXPECT_EQ(plan.blackPhase, c.blackPhase);
  }
}

TEST(Mode2Classification, StepMovesHeadAndPaper) {
  for (const Mode2Case& c : kMode2Cases) {
    SCOPED_TRACE(c.name);
    HandRows rows(test::jobForMode(2));
    OutputContext& ctx = rows.ctx();
    setPassPhase(ctx, c.phase);
    rows.put(c.rows);
    const int32_t before = ctx.head.position;
    test::setPendingFeed(ctx, 1000);
    setRowsSincePass(ctx, 7);
    PassPlan plan = rows.emptyPlan();
    mode2Step(ctx, plan, rows.buffers());
    EXPECT_EQ(ctx.delivery.allocationFailed, 0);
    EXPECT_EQ(ctx.head.position - before, c.moved);
    EXPECT_EQ(ctx.head.pendingFeed - 1000, c.feed);
    EXPECT_EQ(ctx.head.passPhase, c.phaseAfter);
    EXPECT_EQ(plan.height, c.height);
    EXPECT_EQ(ctx.head.rowsToNextPass, c.moved);
    EXPECT_EQ(ctx.head.rowsSincePass, 0);
  }
}

// A 320-row black pass placed before far colour: moved back by
// headOffset + 326 - colourStart rows; when that puts its first row at 320
// or beyond nothing is printed and the rows stay stored, but the step still
// moves on.
TEST(Mode2Classification, BlackPassBeforeFarColour) {
  struct Case {
    int32_t blackRow;
    bool printed;
  };
  for (const Case c : {Case{10, true}, Case{127, true}, Case{128, false}, Case{130, false}}) {
    SCOPED_TRACE(::testing::Message() << "black at head row " << c.blackRow);
    HandRows rows(test::jobForMode(2));
    OutputContext& ctx = rows.ctx();
    rows.put({{3, c.blackRow}, {0, 310}});
    const int32_t before = ctx.head.position;
    test::setPendingFeed(ctx, 0);
    PassPlan plan = rows.emptyPlan();
    mode2Step(ctx, plan, rows.buffers());
    ASSERT_EQ(ctx.delivery.allocationFailed, 0);
    EXPECT_EQ(plan.colourStart, 310);
    EXPECT_EQ(plan.firstRow, c.blackRow + 192);
    if (c.printed) {
      EXPECT_EQ(plan.position, before - 192);
      EXPECT_EQ(plan.lastRow, 319);
    }
    EXPECT_EQ(ctx.head.position - before, 64);
    EXPECT_EQ(ctx.head.pendingFeed, 118 + 2 * 310 - 620 + 10);
    EXPECT_EQ(ctx.head.passPhase, 0);
    // The composed black row is emptied; an unprinted one stays.
    EXPECT_EQ(rows.storedBelow(before, 3, c.blackRow), !c.printed);
  }
}

// A near-zone pass whose first row lies past head row 127 is not printed,
// yet the phase and position move on as after a printed pass.
TEST(Mode2Classification, NearZonePassFromRow128IsNotPrinted) {
  HandRows rows(test::jobForMode(2));
  OutputContext& ctx = rows.ctx();
  setPassPhase(ctx, 1);
  rows.put({{3, 128}, {0, 200}});
  const int32_t before = ctx.head.position;
  test::setPendingFeed(ctx, 0);
  PassPlan plan = rows.emptyPlan();
  PassPlan probe = plan;
  ASSERT_EQ(classifyMode2(ctx, probe), Mode2Kind::MaskedPass);
  EXPECT_EQ(probe.firstRow, 128);
  EXPECT_EQ(slotBits(probe), 0);  // black from K + 64 on left out, colour past 127
  mode2Step(ctx, plan, rows.buffers());
  ASSERT_EQ(ctx.delivery.allocationFailed, 0);
  EXPECT_EQ(ctx.head.passPhase, 0);
  EXPECT_EQ(ctx.head.position - before, 59);
  EXPECT_EQ(ctx.head.pendingFeed, 122);
  EXPECT_TRUE(rows.storedBelow(before, 3, 128));
  EXPECT_TRUE(rows.storedBelow(before, 0, 200));
}

// Moving on without a pass is allowed only when no row the move brings
// below the next pass's release limit holds data; the unmended scheduling
// moves on whenever the threshold is met. Without colour in the near zone,
// the table step (64 rows in phase 0, 66 in phase 1) never passes the first
// data: in phase 1 black at head rows 64 and 65 is moved to instead.
TEST(Mode2MoveCheck, RowsThatWouldGetOnePassKeepTheStep) {
  struct Case {
    const char* name;
    int16_t phase;
    std::vector<HeadRow> rows;
    Mode2Kind mended;
    Mode2Kind unmended;
    uint8_t unmendedBit = kMode2MovesWithoutCheck;
  };
  const Case cases[] = {
      // Phase 1 moves 66 rows; the next pass (phase 0) releases below 61.
      {"ColourAt123", 1, {{0, 123}}, Mode2Kind::MaskedPass, Mode2Kind::TableStep},
      {"ColourAt126", 1, {{1, 126}}, Mode2Kind::MaskedPass, Mode2Kind::TableStep},
      {"ColourAt127", 1, {{1, 127}}, Mode2Kind::TableStep, Mode2Kind::TableStep},
      // Black is released below 64: rows up to 66 + 63.
      {"BlackAt129WithColour", 1, {{3, 129}, {0, 200}}, Mode2Kind::MaskedPass, Mode2Kind::TableStep},
      {"BlackAt130WithColour", 1, {{3, 130}, {0, 200}}, Mode2Kind::TableStep, Mode2Kind::TableStep},
      // Phase 0 moves 64 rows: colour at 125 lands on row 61, black up to 127
      // below 64.
      {"ColourAt125", 0, {{2, 125}}, Mode2Kind::TableStep, Mode2Kind::TableStep},
      {"BlackAt127WithColour", 0, {{3, 127}, {0, 200}}, Mode2Kind::MaskedPass, Mode2Kind::TableStep},
      {"BlackAt128WithColour", 0, {{3, 128}, {0, 200}}, Mode2Kind::TableStep, Mode2Kind::TableStep},
      // No colour near: one table step, but never past the first data.
      {"Phase1BlackAt64", 1, {{3, 64}}, Mode2Kind::BlackAhead, Mode2Kind::TableStep, kMode2StepsPastData},
      {"Phase1BlackAt65", 1, {{3, 65}}, Mode2Kind::BlackAhead, Mode2Kind::TableStep, kMode2StepsPastData},
      {"Phase1BlackAt66", 1, {{3, 66}}, Mode2Kind::TableStep, Mode2Kind::TableStep, kMode2StepsPastData},
      {"Phase0BlackAt64", 0, {{3, 64}}, Mode2Kind::TableStep, Mode2Kind::TableStep, kMode2StepsPastData},
      {"Phase0BlackAt63", 0, {{3, 63}}, Mode2Kind::BlackAhead, Mode2Kind::BlackAhead, kMode2StepsPastData},
  };
  for (const Case& c : cases) {
    for (const bool unmended : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (unmended ? ", unmended" : ", mended"));
      HandRows rows(test::jobForMode(2));
      OutputContext& ctx = rows.ctx();
      if (unmended) ctx.unmendedScheduling = c.unmendedBit;
      setPassPhase(ctx, c.phase);
      rows.put(c.rows);
      PassPlan plan = rows.emptyPlan();
      EXPECT_EQ(classifyMode2(ctx, plan), unmended ? c.unmended : c.mended);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole mode-2 pages: a blank stretch that brings colour to head row 123..126
// of a phase-1 step, and pages where that never happens.

struct Mode2Page {
  int32_t firstLine;
  int32_t blockLines;  // colour lines of the first block
  int32_t gap;         // blank lines after it
  int32_t tailLines;   // colour lines after the gap
};

// Drops printed per plane minus drops the page's levels call for.
std::array<int64_t, 7> mode2Balance(const Mode2Page& page, uint8_t unmended, uint32_t seed,
                                    std::vector<uint8_t>* bytes = nullptr) {
  PageJob job(test::jobForMode(2));
  job.context().unmendedScheduling = unmended;
  const PrintModeParams& params = kPrintModes[2];
  std::mt19937 rng(seed);
  std::array<int64_t, 7> balance{};
  auto sendLine = [&](int32_t line, bool data) {
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p) {
      const int bits = params.planeBits[p];
      if (bits == 0) continue;
      PlaneRun run;
      if (data) run = test::randomRun(rng, bits, 40, 400, 0.4);
      balance[static_cast<size_t>(p)] -= test::dropsCalledFor(2, bits, p, run);
      runs.push_back(std::move(run));
    }
    EXPECT_EQ(job.line(line, runs), OUTPUT_OK) << "line " << line;
  };
  int32_t line = page.firstLine;
  for (int32_t i = 0; i < page.blockLines; ++i) sendLine(line++, true);
  line += page.gap;
  for (int32_t i = 0; i < page.tailLines; ++i) sendLine(line++, true);
  EXPECT_EQ(job.flush(), OUTPUT_OK);
  const decoder::Stream stream = decoder::decode(job.bytes());
  EXPECT_TRUE(stream.ok());
  const std::array<int64_t, 7> printed = test::printedDrops(2, stream);
  for (size_t p = 0; p < 7; ++p) balance[p] += printed[p];
  if (bytes != nullptr) *bytes = job.bytes();
  return balance;
}

bool balanced(const std::array<int64_t, 7>& balance) {
  for (const int64_t b : balance)
    if (b != 0) return false;
  return true;
}

// After 22 colour lines, a blank stretch of 162 to 165 lines brings the next
// colour to head rows 123..126 of a phase-1 step (one to four of them).
// Moving on by 66 rows then puts those rows below the release limit 61 of
// the next pass: they get one of their two passes and part of their drops
// never prints. One line more or less of gap and the situation does not
// arise.
TEST(Mode2MoveCheck, PageWithColourAfterAGapConservesOnlyWithTheCheck) {
  for (int32_t gap = 161; gap <= 166; ++gap) {
    SCOPED_TRACE(::testing::Message() << "gap of " << gap << " lines");
    const Mode2Page page{100, 22, gap, 40};
    const std::array<int64_t, 7> mended = mode2Balance(page, 0, 5);
    EXPECT_TRUE(balanced(mended)) << "planes 0-2 off by " << mended[0] << ", " << mended[1] << ", " << mended[2];
    const std::array<int64_t, 7> unmended = mode2Balance(page, kMode2MovesWithoutCheck, 5);
    const bool situation = gap >= 162 && gap <= 165;
    EXPECT_EQ(balanced(unmended), !situation);
    if (situation) {
      EXPECT_LT(unmended[0] + unmended[1] + unmended[2], 0);
    }
  }
}

// Pages with data in every line never meet the situation: both schedulings
// send the same bytes.
TEST(Mode2MoveCheck, PagesWithDataInEveryLineAreUnchanged) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Mode2Page page{static_cast<int32_t>(seed * 37), static_cast<int32_t>(200 + 60 * seed), 0, 0};
    std::vector<uint8_t> mendedBytes;
    std::vector<uint8_t> unmendedBytes;
    EXPECT_TRUE(balanced(mode2Balance(page, 0, seed, &mendedBytes)));
    mode2Balance(page, kMode2MovesWithoutCheck, seed, &unmendedBytes);
    EXPECT_EQ(mendedBytes, unmendedBytes);
  }
}

// Line 1 with colour and black, then one black line: when the colour passes
// leave the black line at head row 64 or 65 of a phase-1 step, the table step
// of 66 rows passes over it and its dots never print.
TEST(Mode2MoveCheck, LoneBlackLineAfterColourPrints) {
  const PrintModeParams& params = kPrintModes[2];
  for (int32_t blackLine = 296; blackLine <= 308; ++blackLine) {
    for (const uint8_t unmended : {uint8_t{0}, kMode2StepsPastData}) {
      SCOPED_TRACE(::testing::Message() << "black line " << blackLine << (unmended != 0 ? ", unmended" : ""));
      PageJob job(test::jobForMode(2));
      job.context().unmendedScheduling = unmended;
      std::array<int64_t, 7> balance{};
      for (const int32_t line : {int32_t{1}, blackLine}) {
        std::vector<PlaneRun> runs;
        for (int p = 0; p < 7; ++p) {
          const int bits = params.planeBits[p];
          if (bits == 0) continue;
          PlaneRun run;
          if (p == 3 || (line == 1 && p == 2)) {
            run.width = 800;
            run.bytes.assign(static_cast<size_t>(800 * bits / 8), p == 3 ? 0xFF : 0x55);
          }
          balance[static_cast<size_t>(p)] -= test::dropsCalledFor(2, bits, p, run);
          runs.push_back(std::move(run));
        }
        ASSERT_EQ(job.line(line, runs), OUTPUT_OK);
      }
      ASSERT_EQ(job.flush(), OUTPUT_OK);
      const decoder::Stream stream = decoder::decode(job.bytes());
      ASSERT_TRUE(stream.ok());
      const std::array<int64_t, 7> printed = test::printedDrops(2, stream);
      for (size_t p = 0; p < 7; ++p) balance[p] += printed[p];
      if (unmended == 0) {
        EXPECT_TRUE(balanced(balance)) << "black off by " << balance[3];
      } else if (blackLine == 302 || blackLine == 303) {
        EXPECT_EQ(balance[3], -800) << "the step passes over the black line";
      } else {
        EXPECT_TRUE(balanced(balance));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Dense 320-row passes.

// Black lines [0, lines) with every pixel of one 160-pixel column block set,
// the last line holding `lastDots` dots (plus blank colour planes in the
// colour modes).
struct DenseBlock {
  int32_t block;
  int32_t fullLines;
  int32_t lastDots;
};

std::vector<PlaneRun> denseLine(const DenseBlock& b, int32_t dots, int colourPlanes) {
  PlaneRun run;
  const int32_t firstByte = 20 * b.block;
  run.bytes.assign(static_cast<size_t>(firstByte + 20), 0);
  for (int32_t d = 0; d < dots; ++d) run.bytes[static_cast<size_t>(firstByte + d / 8)] |= static_cast<uint8_t>(0x80 >> (d % 8));
  run.width = static_cast<int16_t>(8 * (firstByte + 20));
  std::vector<PlaneRun> runs(static_cast<size_t>(colourPlanes));
  runs.push_back(run);
  return runs;
}

// Passes that are the second sweep of a split: no feed since the pass
// before them.
struct Sweeps {
  size_t passes = 0;
  size_t splits = 0;
  int64_t blackDots = 0;
};

Sweeps sweepsOf(const decoder::Stream& stream) {
  Sweeps s;
  s.passes = stream.passes.size();
  for (size_t i = 0; i < stream.passes.size(); ++i) {
    const decoder::Pass& pass = stream.passes[i];
    for (const decoder::Entry& e : pass.entries)
      if (e.slotCode == 0) s.blackDots += e.dots;
    if (i > 0 && pass.feed == stream.passes[i - 1].feed) ++s.splits;
  }
  return s;
}

// Print modes 12 (quality index 2, black only) and 2: 37615 black dots in
// one block print in one sweep, 37616 in two sweeps at the same paper
// position, the first carrying the pending feed, the first with the even
// head rows and the second with the odd ones, in one direction.
TEST(DenseBlackPass, SplitFrom37616DotsInOneBlock) {
  struct Case {
    int32_t mode;
    Job config;
    int colourPlanes;
  };
  const Case modes[] = {{12, {.quality = 10, .blackOnly = 1}, 0}, {2, test::jobForMode(2), 3}};
  for (const Case& m : modes) {
    for (const int32_t block : {0, 5, 37}) {
      for (const int32_t dots : {37615, 37616}) {
        SCOPED_TRACE(::testing::Message() << "mode " << m.mode << ", block " << block << ", " << dots << " dots");
        PageJob job(m.config);
        ASSERT_EQ(job.context().page.printMode, m.mode);
        ASSERT_EQ(job.context().job.qualityIndex, 2);
        const DenseBlock b{block, dots / 160, dots % 160};
        for (int32_t line = 0; line < b.fullLines; ++line)
          ASSERT_EQ(job.line(line, denseLine(b, 160, m.colourPlanes)), OUTPUT_OK);
        ASSERT_EQ(job.line(b.fullLines, denseLine(b, b.lastDots, m.colourPlanes)), OUTPUT_OK);
        ASSERT_EQ(job.flush(), OUTPUT_OK);
        const decoder::Stream stream = decoder::decode(job.bytes());
        ASSERT_TRUE(stream.ok()) << stream.fault->message;
        const Sweeps s = sweepsOf(stream);
        EXPECT_EQ(s.blackDots, dots);
        if (dots == 37615) {
          EXPECT_EQ(s.passes, 1u);
          EXPECT_EQ(s.splits, 0u);
          continue;
        }
        ASSERT_EQ(s.passes, 2u);
        EXPECT_EQ(s.splits, 1u);
        const decoder::Pass& first = stream.passes[0];
        const decoder::Pass& second = stream.passes[1];
        EXPECT_EQ(first.height, 320);
        EXPECT_EQ(second.height, 320);
        EXPECT_EQ(first.direction, second.direction);
        // The feed goes out in front of the first sweep only.
        ASSERT_FALSE(stream.feeds.empty());
        EXPECT_LT(stream.feeds.back().command, first.command);
        for (const decoder::Entry& e : first.entries) EXPECT_TRUE(e.parity == 0 || e.dots == 0);
        for (const decoder::Entry& e : second.entries) EXPECT_TRUE(e.parity == 1 || e.dots == 0);
      }
    }
  }
}

// In the wide modes the split also needs quality index 2: a mode-12 pass at
// quality index 1 with the duty check forced on and 37616 dots in a block
// goes out as one sweep, while the same rows at quality index 2 are split.
TEST(DenseBlackPass, WideModesSplitOnlyAtQualityIndex2) {
  struct Case {
    int16_t qualityCode;
    size_t passes;
  };
  for (const Case c : {Case{10, 2}, Case{15, 1}}) {
    SCOPED_TRACE(::testing::Message() << "quality code " << c.qualityCode);
    HandRows rows({.quality = c.qualityCode, .blackOnly = 1});
    OutputContext& ctx = rows.ctx();
    ASSERT_EQ(ctx.page.printMode, 12);
    ctx.page.blackDutyCheck = 1;
    for (int32_t r = 0; r < 235; ++r) rows.put(3, r, 20, 0xFF);
    rows.put(3, 235, 2, 0xFF);  // 37600 + 16
    resetChunks(ctx);
    PassPlan plan = rows.emptyPlan();
    wideStep(ctx, plan, rows.buffers());
    ASSERT_EQ(ctx.delivery.allocationFailed, 0);
    const decoder::Stream stream = decoder::decode(test::chainBytes(ctx));
    ASSERT_TRUE(stream.ok()) << stream.fault->message;
    EXPECT_EQ(stream.passes.size(), c.passes);
    EXPECT_EQ(sweepsOf(stream).blackDots, 37616);
  }
}

// The block counters are read only for the 320-row pass they were counted
// in: a 128-row pass (mode 2) or a sparse 320-row pass (mode 12) after a
// dense pass goes out as one sweep.
TEST(DenseBlackPass, PassAfterADensePassIsOneSweep) {
  for (const int32_t mode : {2, 12}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    HandRows rows(mode == 2 ? test::jobForMode(2) : Job{.quality = 10, .blackOnly = 1});
    OutputContext& ctx = rows.ctx();
    ASSERT_EQ(ctx.page.printMode, mode);
    ASSERT_EQ(ctx.page.blackDutyCheck, 1);
    for (int32_t r = 0; r < 240; ++r) rows.put(3, r, 20, 0xFF);
    resetChunks(ctx);
    runPassStep(ctx);
    ASSERT_EQ(ctx.delivery.allocationFailed, 0);
    ASSERT_EQ(decoder::decode(test::chainBytes(ctx)).passes.size(), 2u);
    EXPECT_EQ(ctx.counters.passBlockDots[0][0], 240 * 160);

    if (mode == 2) {
      // Colour and black in the near zone: a 128-row pass.
      for (int32_t r = 0; r < 40; ++r) {
        rows.put(0, r, 40, 0x55);
        rows.put(3, r, 20, 0xFF);
      }
    } else {
      for (int32_t r = 0; r < 10; ++r) rows.put(3, r, 20, 0xFF);
    }
    resetChunks(ctx);
    runPassStep(ctx);
    ASSERT_EQ(ctx.delivery.allocationFailed, 0);
    const decoder::Stream stream = decoder::decode(test::chainBytes(ctx));
    ASSERT_TRUE(stream.ok()) << stream.fault->message;
    ASSERT_EQ(stream.passes.size(), 1u);
    EXPECT_EQ(stream.passes[0].height, mode == 2 ? 128 : 320);
    // A 128-row pass neither zeroes nor adds to the block counters; a
    // 320-row pass starts them from 0.
    EXPECT_EQ(ctx.counters.passBlockDots[0][0], mode == 2 ? 240 * 160 : 10 * 160);
  }
}

// ---------------------------------------------------------------------------
// Pass buffers that cannot be had inside a step.

// wideStep keeps the feed and position changes made before the pass, skips
// the advance after it and leaves rowsSincePass alone; every buffer it did
// get is released.
TEST(StepAllocationFailure, WideStepReturnsAtOnce) {
  struct Case {
    const char* name;
    std::vector<HeadRow> rows;
    int32_t moved;
    int32_t feed;
  };
  const Case cases[] = {
      {"Pass128", {{3, 0}, {1, 200}}, 0, 256},
      {"Pass320MovedBack", {{3, 0}, {1, 300}}, -148, 2 * 172 - 96},
      {"BlackPass320", {{3, 0}}, 0, 542},
  };
  for (const Case& c : cases) {
    for (const int64_t failing : {1, 2, 5, 8}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", buffer " << failing << " fails");
      HandRows rows(test::jobForMode(0));
      OutputContext& ctx = rows.ctx();
      rows.put(c.rows);
      const int32_t before = ctx.head.position;
      test::setPendingFeed(ctx, 0);
      waitForRows(ctx, 33);
      setRowsSincePass(ctx, 9);
      const int64_t live = allocationProbe().liveBlocks;
      PassPlan plan = rows.emptyPlan();
      {
        test::ProbeScope fail;
        fail.failFromNow(failing);
        wideStep(ctx, plan, rows.buffers());
        EXPECT_EQ(ctx.delivery.allocationFailed, 1);
      }
      EXPECT_EQ(allocationProbe().liveBlocks, live);
      EXPECT_EQ(ctx.head.position - before, c.moved);
      EXPECT_EQ(ctx.head.pendingFeed, c.feed);
      EXPECT_EQ(ctx.head.rowsSincePass, 9);
      EXPECT_EQ(ctx.head.rowsToNextPass, 33);
      for (const uint8_t* handle : rows.buffers().handles) EXPECT_EQ(handle, nullptr);
      EXPECT_TRUE(rows.storedBelow(before, 3, 0));  // not composed, so not released
    }
  }
}

// mode2Step skips the case's changes after the pass but still sets
// rowsSincePass and rowsToNextPass from the position.
TEST(StepAllocationFailure, Mode2StepSkipsTheChangesAfterThePass) {
  struct Case {
    const char* name;
    int16_t phase;
    std::vector<HeadRow> rows;
    int32_t moved;
    int32_t feed;
  };
  const Case cases[] = {
      {"NearZonePass", 0, {{0, 10}, {3, 5}}, 0, 118},
      {"BlackPassAtRow0", 1, {{3, 0}}, 0, 122 + 382},
      {"BlackPassBeforeFarColour", 0, {{3, 10}, {1, 310}}, -192, 118 + 2 * 310 - 620},
  };
  for (const Case& c : cases) {
    for (const int64_t failing : {1, 4, 8}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", buffer " << failing << " fails");
      HandRows rows(test::jobForMode(2));
      OutputContext& ctx = rows.ctx();
      setPassPhase(ctx, c.phase);
      rows.put(c.rows);
      const int32_t before = ctx.head.position;
      test::setPendingFeed(ctx, 0);
      setRowsSincePass(ctx, 9);
      const int64_t live = allocationProbe().liveBlocks;
      PassPlan plan = rows.emptyPlan();
      {
        test::ProbeScope fail;
        fail.failFromNow(failing);
        mode2Step(ctx, plan, rows.buffers());
        EXPECT_EQ(ctx.delivery.allocationFailed, 1);
      }
      EXPECT_EQ(allocationProbe().liveBlocks, live);
      EXPECT_EQ(ctx.head.position - before, c.moved);
      EXPECT_EQ(ctx.head.pendingFeed, c.feed);
      EXPECT_EQ(ctx.head.passPhase, c.phase);
      EXPECT_EQ(ctx.head.rowsSincePass, 0);
      EXPECT_EQ(ctx.head.rowsToNextPass, c.moved);
    }
  }
}

// A page of random lines for the failure runs: colour and black in every
// line of a mode's planes.
std::vector<PlaneRun> randomLine(int32_t mode, int32_t line) {
  std::mt19937 rng(static_cast<uint32_t>(1000 + line));
  std::vector<PlaneRun> runs;
  for (int p = 0; p < 7; ++p) {
    const int bits = kPrintModes[mode].planeBits[p];
    if (bits != 0) runs.push_back(test::randomRun(rng, bits, 100, 900, 0.5));
  }
  return runs;
}

// Allocations made by each line call of a page of `lines` lines.
std::vector<int64_t> allocationsPerLine(int32_t mode, int32_t lines) {
  PageJob job(test::jobForMode(mode));
  std::vector<int64_t> counts;
  for (int32_t line = 0; line < lines; ++line) {
    const int64_t before = allocationProbe().allocations;
    EXPECT_EQ(job.line(line, randomLine(mode, line)), OUTPUT_OK);
    counts.push_back(allocationProbe().allocations - before);
  }
  return counts;
}

// Through the entry points: the first pass buffer of a line call that runs
// a printing step fails. The call reports OUTPUT_NO_MEMORY after that one
// attempt, the page goes on and is flushed, and closing leaves no block.
// The same for a failure in the flush's drain, after which a second flush
// succeeds.
TEST(StepAllocationFailure, PageGoesOnAfterAFailedStep) {
  constexpr int32_t kLines = 700;
  for (const int32_t mode : {0, 2, 12}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    const std::vector<int64_t> counts = allocationsPerLine(mode, kLines);
    int32_t printingLine = -1;
    for (int32_t line = 0; line < kLines && printingLine < 0; ++line)
      if (counts[static_cast<size_t>(line)] > 1) printingLine = line;
    ASSERT_GE(printingLine, 0);

    const int64_t live = allocationProbe().liveBlocks;
    {
      PageJob job(test::jobForMode(mode));
      for (int32_t line = 0; line < kLines; ++line) {
        if (line != printingLine) {
          ASSERT_EQ(job.line(line, randomLine(mode, line)), OUTPUT_OK) << "line " << line;
          continue;
        }
        const int64_t before = allocationProbe().allocations;
        test::ProbeScope fail;
        fail.failFromNow(1);
        EXPECT_EQ(job.line(line, randomLine(mode, line)), OUTPUT_NO_MEMORY);
        EXPECT_EQ(allocationProbe().allocations - before, 1) << "the failed step ran again";
        EXPECT_EQ(job.context().delivery.outputPending, 0);
      }
      {
        const int64_t before = allocationProbe().allocations;
        test::ProbeScope fail;
        fail.failFromNow(1);
        EXPECT_EQ(job.flush(), OUTPUT_NO_MEMORY);
        EXPECT_EQ(allocationProbe().allocations - before, 1) << "the drain went on after the failed step";
      }
      EXPECT_EQ(job.flush(), OUTPUT_OK);
      const decoder::Stream stream = decoder::decode(job.bytes());
      EXPECT_TRUE(stream.ok());
      EXPECT_FALSE(stream.passes.empty());
    }
    EXPECT_EQ(allocationProbe().liveBlocks, live);
  }
}

}  // namespace
}  // namespace inkweave
