#include "passes/wide_head.h"

#include "accounting/dot_counters.h"
#include "commands/pass_commands.h"
#include "config/mode_traits.h"
#include "interface/context.h"
#include "passes/edge_control.h"
#include "passes/generic_scheduler.h"
#include "passes/head_motion.h"
#include "raster/band_store_access.h"
#include "raster/composition.h"

namespace inkweave {
namespace {

// Head geometry shared by both schedulers. Rows are head rows (1/600 in);
// feed units are half rows.
// The plane printed by the head's 320-row group; the other planes have a
// shorter group.
constexpr int kBlackPlane = 3;
// Rows of plane 3 on the head, and so the height of a pass of plane 3 alone;
// plane 3 is only looked at below this head row.
constexpr int32_t kBlackRows = 320;
// Height of a pass that prints every plane; the other planes' rows from this
// head row on are seen by it but not printed.
constexpr int32_t kColourPassRows = 128;
constexpr int32_t kFeedUnitsPerRow = 2;
// "No row found yet": beyond every head row either classifier looks at.
constexpr int32_t kNoRow = 900;

// Print modes 0, 1, 11 and 12.
//
// The other planes' data of a page line is stored this many rows further
// down the head than plane 3's (the distance of their nozzles from plane
// 3's): other-plane data at head row r belongs to the line under plane-3
// head row r - 128.
constexpr int32_t kWideColourTrailRows = 128;
// Head rows looked at ahead: other-plane data up to here belongs to a line
// within the next 320 plane-3 rows.
constexpr int32_t kWideScanRows = kBlackRows + kWideColourTrailRows;
// Other-plane data beginning before this head row gets a 128-row pass of
// every plane; from here on, a plane-3 pass placed before it still advances
// at least the 128 rows of such a pass.
constexpr int32_t kWideAllPlanesLimit = kWideColourTrailRows + kColourPassRows;
// Paper feed from one 320-row plane-3 pass to the next: one row short of the
// 640 units of 320 rows.
constexpr int32_t kBlackPassFeedUnits = 638;
// The part of a plane-3 pass's feed added only after the pass is emitted, so
// that it goes out with the next pass; the rest goes out with this one.
constexpr int32_t kBlackFeedAfterPass = 96;
constexpr int32_t kBlackFeedBeforePass = kBlackPassFeedUnits - kBlackFeedAfterPass;

// Print mode 2.
//
// Head rows looked at at first; once other-plane data is found before the
// far zone the scan ends one table step past the far zone's start.
constexpr int32_t kMode2ScanRows = 502;
// The far zone begins this many rows past the end of the near zone; data of
// the other planes there does not call for a 128-row pass.
constexpr int32_t kMode2FarZoneOffset = 246;
// Phase margins: when the other planes' data begins at head row 120 or
// later, a near-zone pass gives way to a move on once the first data lies at
// head row 128 less the current phase's margin or later. The moves
// themselves always add the phase-1 margin, in rows (and twice it in feed
// units).
constexpr int32_t kMode2Phase0Margin = 3;
constexpr int32_t kMode2Phase1Margin = 5;
// Other-plane head rows 0 to 119, which two consecutive 128-row passes print
// between them through the masks; a 128-row pass prints no row past them.
constexpr int32_t kMode2SharedColourRows = 120;
// Plane-3 rows past a move: plane 3 beginning this many rows past the near
// zone (the advance of a 128-row pass) is left out of the pass, and a move on
// is refused while plane 3 has data in any row up to this many rows past the
// move.
constexpr int32_t kMode2BlackReach = 64;
// The fixed move-on limit of the unmended scheduling (a phase-0 move on with
// the mode-2 table: 59 rows and the margin).
constexpr int32_t kUnmendedMoveLimit = 64;
// The plane-3 pass placed before far-zone data: moved back by the plane-0
// head offset plus kMode2FarPassBack less colourStart rows, and fed twice
// colourStart plus the phase's table step less kMode2FarPassFeedOffset units
// before it.
constexpr int32_t kMode2FarPassBack = 326;
constexpr int32_t kMode2FarPassFeedOffset = 620;
// The plane-3 pass at head row 0: fed the phase's table step plus this many
// units before it.
constexpr int32_t kMode2BlackPassFeed = 382;

// Whether head row `row` of `plane` holds data at the context's position.
bool holdsData(const OutputContext& ctx, int plane, int32_t row) {
  if (ctx.page.planeBits[plane] == 0) return false;
  const int32_t absoluteRow = ctx.head.position + row;
  if (absoluteRow < 0) return false;
  return lineSlotFor(ctx, ringRowOf(ctx, absoluteRow, plane), plane).byteCount != 0;
}

// Whether any plane holds data in head rows [from, to]: plane 3 alone (below
// head row 320) when `black`, otherwise the other planes.
bool anyDataIn(const OutputContext& ctx, bool black, int32_t from, int32_t to) {
  for (int32_t r = from < 0 ? 0 : from; r <= to; ++r) {
    if (black) {
      if (r < kBlackRows && holdsData(ctx, kBlackPlane, r)) return true;
      continue;
    }
    for (int p = 0; p < kPlanes; ++p)
      if (p != kBlackPlane && holdsData(ctx, p, r)) return true;
  }
  return false;
}

// Plane 3 of a 128-row pass prints a few rows past the other planes, by
// blackPhase XOR 1, and finishes only its rows above this head row.
constexpr int32_t kMode2ExtraBlackRows[2] = {3, 5};
constexpr int32_t kMode2BlackReleaseRows = 64;

// Composes and emits the planned pass; dense 320-row passes go out as two
// sweeps. False, with the delivery's allocationFailed set, when the buffers
// could not be had.
bool printWidePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers, bool splitAllowed) {
  plan.position = ctx.head.position;
  passExtent(ctx, plan);
  if (!allocatePassBuffers(ctx, plan, buffers)) {
    releasePassBuffers(buffers);
    return false;
  }
  decideReleaseRows(ctx, plan);
  if (ctx.page.traits->scheduler == PassScheduler::TableStep && plan.height == kColourPassRows) {
    plan.blackReleaseRows = kMode2BlackReleaseRows;
    plan.blackLastRow = plan.lastRow + kMode2ExtraBlackRows[(plan.blackPhase ^ 1) & 1];
  }
  composePass(ctx, plan, buffers);
  if (anyDataPlaced(ctx, plan) != 0) {
    if (splitAllowed && blackDutyExceeded(ctx, plan) != 0) {
      splitDenseSweep(ctx, plan, buffers);
    } else {
      plan.sweepPart = 2;
      emitPass(ctx, plan, buffers, takePendingFeed(ctx));
    }
    turnHeadAround(ctx);
  }
  releasePassBuffers(buffers);
  return true;
}

// Rows that a mode-2 step moving on without a pass advances in `phase`: one
// table step plus the phase-1 margin.
int32_t tableStepRows(const OutputContext& ctx, int32_t phase) {
  return ctx.page.feedSteps[phase] / kFeedUnitsPerRow + kMode2Phase1Margin;
}

}  // namespace

void splitDenseSweep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  plan.sweepPart = 0;
  emitPass(ctx, plan, buffers, takePendingFeed(ctx));
  plan.sweepPart = 1;
  emitPass(ctx, plan, buffers, takePendingFeed(ctx));
  plan.sweepPart = 2;
}

// The head rows are taken in order, every plane at each (plane 3 only below
// head row 320): the first row with data decides where the pass goes, the
// first with other-plane data what kind of pass it is, the last the pass's
// last row. Each plane's first and last data rows give the same.
WideKind classifyWide(const OutputContext& ctx, PassPlan& plan) {
  DataRows rows[kPlanes];
  int32_t first = kNoRow;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    rows[p] = dataRowsOf(ctx, p, ctx.head.position, 0, (p == kBlackPlane ? kBlackRows : kWideScanRows) - 1);
    if (rows[p].any && rows[p].first < first) first = rows[p].first;
  }
  if (first == kNoRow) {
    plan.firstRow = static_cast<int16_t>(kBlackRows);
    return WideKind::MoveToData;
  }
  if (first != 0) {
    plan.firstRow = static_cast<int16_t>(first);
    return WideKind::MoveToData;
  }
  int32_t firstOther = kNoRow;
  int32_t last = -1;
  for (int p = 0; p < kPlanes; ++p) {
    if (!rows[p].any) continue;
    if (p == kBlackPlane) {
      plan.slotUsed[kBlackPlane] = 1;
    } else {
      if (rows[p].first < firstOther) firstOther = rows[p].first;
      // Data of other planes from head row 128 on is seen but not printed.
      if (rows[p].first < kColourPassRows) plan.slotUsed[p] = 1;
    }
    if (rows[p].last > last) last = rows[p].last;
  }
  if (plan.firstRow > 0) plan.firstRow = 0;
  plan.lastRow = static_cast<int16_t>(last);
  if (firstOther == kNoRow) return WideKind::BlackPass;
  if (firstOther < kWideAllPlanesLimit) return WideKind::AllPlanesPass;
  plan.colourStart = static_cast<int16_t>(firstOther - kWideColourTrailRows);
  return WideKind::BlackBeforeColour;
}

void wideStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  const WideKind kind = classifyWide(ctx, plan);
  switch (kind) {
    case WideKind::MoveToData:
      if (plan.firstRow > kBlackRows) plan.firstRow = static_cast<int16_t>(kBlackRows);
      addFeed(ctx, kFeedUnitsPerRow * plan.firstRow);
      moveHead(ctx, plan.firstRow);
      waitForRows(ctx, plan.firstRow);
      return;
    case WideKind::AllPlanesPass:
      plan.height = static_cast<int16_t>(kColourPassRows);
      addFeed(ctx, kFeedUnitsPerRow * kColourPassRows);
      if (plan.lastRow >= kColourPassRows - 1) plan.lastRow = static_cast<int16_t>(kColourPassRows - 1);
      break;
    case WideKind::BlackBeforeColour: {
      // Moved back so that its plane-3 rows end where the other planes'
      // data begins.
      plan.height = static_cast<int16_t>(kBlackRows);
      addFeed(ctx, kFeedUnitsPerRow * plan.colourStart - kBlackFeedAfterPass);
      const int32_t shift = kBlackRows - plan.colourStart;
      moveHead(ctx, -shift);
      plan.lastRow = static_cast<int16_t>(plan.lastRow + shift);
      plan.firstRow = static_cast<int16_t>(plan.firstRow + shift);
      if (plan.lastRow >= kBlackRows) plan.lastRow = static_cast<int16_t>(kBlackRows - 1);
      break;
    }
    case WideKind::BlackPass:
      plan.height = static_cast<int16_t>(kBlackRows);
      addFeed(ctx, kBlackFeedBeforePass);
      break;
  }
  if (!printWidePass(ctx, plan, buffers, ctx.job.qualityIndex == 2)) return;
  switch (kind) {
    case WideKind::AllPlanesPass:
      moveHead(ctx, kColourPassRows);
      waitForRows(ctx, kColourPassRows);
      break;
    case WideKind::BlackBeforeColour:
      moveHead(ctx, kBlackRows);
      addFeed(ctx, kBlackFeedAfterPass);
      waitForRows(ctx, plan.colourStart);
      break;
    case WideKind::MoveToData:
    case WideKind::BlackPass:
      moveHead(ctx, kBlackRows);
      addFeed(ctx, kBlackFeedAfterPass);
      waitForRows(ctx, kBlackRows);
      break;
  }
}

Mode2Kind classifyMode2(const OutputContext& ctx, PassPlan& plan) {
  const int32_t phase = ctx.head.passPhase;
  const int32_t otherPhase = 1 - phase;
  const int32_t nearZone = ctx.page.feedSteps[otherPhase] / kFeedUnitsPerRow;
  const int32_t farZone = nearZone + kMode2FarZoneOffset;
  const int32_t margin = phase == 0 ? kMode2Phase0Margin : kMode2Phase1Margin;
  int32_t scanEnd = kMode2ScanRows;
  int32_t firstBlack = kNoRow;
  int32_t firstOther = kNoRow;
  int32_t lastOther = 0;
  Mode2Kind result = Mode2Kind::NothingInReach;
  bool found = false;
  for (int32_t r = 0; r < scanEnd; ++r) {
    for (int p = 0; p < kPlanes; ++p) {
      if (ctx.page.planeBits[p] == 0 || (p == kBlackPlane && r >= kBlackRows)) continue;
      if (result == Mode2Kind::MaskedPass) scanEnd = ctx.page.feedSteps[phase] / kFeedUnitsPerRow + farZone;
      if (!holdsData(ctx, p, r)) continue;
      if (p == kBlackPlane) {
        plan.slotUsed[kBlackPlane] = 1;
        if (firstBlack == kNoRow) firstBlack = r;
      } else if (r < nearZone) {
        plan.slotUsed[p] = 1;
        result = Mode2Kind::MaskedPass;
      } else if (r < farZone) {
        if (r < kColourPassRows) plan.slotUsed[p] = 1;
        result = Mode2Kind::MaskedPass;
      }
      if (!found) {
        found = true;
        if (r >= kBlackRows) return Mode2Kind::NothingInReach;
        plan.firstRow = static_cast<int16_t>(r);
      }
      if (r > plan.lastRow) plan.lastRow = static_cast<int16_t>(r);
      if (p != kBlackPlane) {
        if (r < firstOther) firstOther = r;
        lastOther = plan.lastRow;
      }
    }
  }

  if (result == Mode2Kind::MaskedPass) {
    const int32_t threshold = firstOther < kMode2SharedColourRows ? kMode2SharedColourRows : kColourPassRows - margin;
    if (plan.firstRow >= threshold) {
      // Moving on is taken only when it loses no pass: no row that the move
      // brings below the next pass's release limit may hold data.
      const int32_t move = tableStepRows(ctx, phase);
      if ((ctx.unmendedScheduling & kMode2MovesWithoutCheck) != 0) return Mode2Kind::TableStep;
      const bool colourBelow =
          anyDataIn(ctx, false, plan.firstRow, move + ctx.page.firstNozzle + ctx.page.feedSteps[1] / kFeedUnitsPerRow - 1);
      const bool blackBelow = anyDataIn(ctx, true, plan.firstRow, move + kMode2BlackReach - 1);
      if (!colourBelow && !blackBelow) return Mode2Kind::TableStep;
    }
    if (plan.lastRow >= kMode2SharedColourRows) plan.lastRow = static_cast<int16_t>(kMode2SharedColourRows - 1);
    if (firstBlack >= nearZone + kMode2BlackReach) plan.slotUsed[kBlackPlane] = 0;
    if (lastOther >= nearZone) return Mode2Kind::MaskedPass;
    if (plan.slotUsed[kBlackPlane] != 0) {
      plan.lastRow = static_cast<int16_t>(ctx.page.feedSteps[otherPhase] / kFeedUnitsPerRow - 1);
      plan.blackPhase = static_cast<int16_t>(plan.blackPhase ^ 1);
      return Mode2Kind::MaskedPass;
    }
    plan.lastRow = static_cast<int16_t>(lastOther);
    return Mode2Kind::MaskedPass;
  }
  if (plan.lastRow < plan.firstRow) return Mode2Kind::NothingInReach;
  if (farZone <= firstOther && firstOther < scanEnd && plan.slotUsed[kBlackPlane] != 0) {
    plan.colourStart = static_cast<int16_t>(firstOther);
    return Mode2Kind::BlackBeforeFarColour;
  }
  // Moving on by one table step is taken only when the step does not pass
  // the first data (66 rows in phase 1): otherwise the move goes to it.
  const int32_t moveLimit =
      (ctx.unmendedScheduling & kMode2StepsPastData) != 0 ? kUnmendedMoveLimit : tableStepRows(ctx, phase);
  return plan.firstRow >= moveLimit ? Mode2Kind::TableStep : Mode2Kind::BlackAhead;
}

void mode2Step(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  const int32_t start = ctx.head.position;
  const int32_t phase = ctx.head.passPhase;
  const Mode2Kind kind = classifyMode2(ctx, plan);
  // The phase-1 margin in feed units.
  constexpr int32_t marginFeed = kFeedUnitsPerRow * kMode2Phase1Margin;
  bool printed = true;  // false once pass buffers could not be had
  switch (kind) {
    case Mode2Kind::NothingInReach:
      addFeed(ctx, kFeedUnitsPerRow * kBlackRows - ctx.page.feedSteps[0] - marginFeed);
      setPassPhase(ctx, 0);
      moveHead(ctx, kBlackRows - ctx.page.feedSteps[0] / kFeedUnitsPerRow - kMode2Phase1Margin);
      break;
    case Mode2Kind::TableStep:
      addFeed(ctx, ctx.page.feedSteps[phase] + marginFeed);
      setPassPhase(ctx, 0);
      moveHead(ctx, tableStepRows(ctx, phase));
      break;
    case Mode2Kind::MaskedPass:
      plan.height = static_cast<int16_t>(kColourPassRows);
      plan.useMasks = 1;
      addFeed(ctx, ctx.page.feedSteps[phase]);
      if (plan.firstRow < kColourPassRows) printed = printWidePass(ctx, plan, buffers, true);
      if (printed) {
        setPassPhase(ctx, (ctx.head.passPhase + 1) % ctx.page.passCount);
        moveHead(ctx, takeFeedSteps(ctx, ctx.head.position)[ctx.head.passPhase] / kFeedUnitsPerRow);
      }
      break;
    case Mode2Kind::BlackBeforeFarColour: {
      plan.height = static_cast<int16_t>(kBlackRows);
      addFeed(ctx, ctx.page.feedSteps[phase] + kFeedUnitsPerRow * plan.colourStart - kMode2FarPassFeedOffset);
      plan.useMasks = 0;
      const int32_t shift = ctx.page.headOffset[0] + kMode2FarPassBack - plan.colourStart;
      moveHead(ctx, -shift);
      plan.firstRow = static_cast<int16_t>(plan.firstRow + shift);
      plan.lastRow = static_cast<int16_t>(plan.lastRow + shift);
      if (plan.firstRow < kBlackRows) {
        if (plan.lastRow >= kBlackRows) plan.lastRow = static_cast<int16_t>(kBlackRows - 1);
        printed = printWidePass(ctx, plan, buffers, true);
      }
      if (printed) {
        setPassPhase(ctx, 0);
        moveHead(ctx, kBlackRows - ctx.page.feedSteps[0] / kFeedUnitsPerRow - kMode2Phase1Margin);
        addFeed(ctx, marginFeed);
      }
      break;
    }
    case Mode2Kind::BlackAhead:
      if (plan.firstRow != 0) {
        addFeed(ctx, kFeedUnitsPerRow * plan.firstRow);
        moveHead(ctx, plan.firstRow);
        break;
      }
      plan.height = static_cast<int16_t>(kBlackRows);
      addFeed(ctx, ctx.page.feedSteps[phase] + kMode2BlackPassFeed);
      plan.useMasks = 0;
      if (plan.lastRow >= kBlackRows) plan.lastRow = static_cast<int16_t>(kBlackRows - 1);
      printed = printWidePass(ctx, plan, buffers, true);
      if (printed) {
        setPassPhase(ctx, 0);
        moveHead(ctx, kBlackRows - ctx.page.feedSteps[0] / kFeedUnitsPerRow - kMode2Phase1Margin);
        addFeed(ctx, marginFeed);
      }
      break;
  }
  waitForRows(ctx, ctx.head.position - start);
}

}  // namespace inkweave
