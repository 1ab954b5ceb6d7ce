/*
 * Adapts each pass to the page edges: it sets the pass's release limit, may shift or cut the pass,
 * and picks the step series that fits the head's place. startPageEdges loads the zone starts and
 * clears the way for a new page; decideReleaseRows then sets the latches as the head reaches each
 * zone, and takeFeedSteps and lineStepsAt read them. countEdgePass advances the counter on which
 * the bottom and tail limits depend. Coordinates and steps are in feed units, two to a row, while
 * limits are in rows.
 */
#include "passes/edge_control.h"

#include "config/edge_setup.h"
#include "config/mode_traits.h"
#include "interface/context.h"
#include "passes/head_motion.h"
#include "passes/pass_plan.h"

namespace inkweave {
namespace {

// Head coordinate of the edge tests: the absolute row of head row 128, in
// feed units.
int32_t headCoordinate(int32_t position) { return 2 * position + 256; }

// The limit away from the edges. Where it is not fixed, it is the first active nozzle plus half
// the next step: with passCount 4 and phase 3 the index wraps to 0, and a step of 64 there adds 32
// rows.
int16_t normalLimit(const OutputContext& ctx, const PassPlan& plan) {
  const int16_t pc = ctx.page.passCount;
  switch (ctx.page.traits->scheduler) {
    case PassScheduler::WideHead:
      return 320;
    case PassScheduler::TableStep:
      if (plan.height != 128) return 320;
      return static_cast<int16_t>(activeFirstNozzle(ctx) + ctx.page.feedSteps[(plan.passPhase + 1) % pc] / 2);
    case PassScheduler::Generic:
      break;
  }
  return static_cast<int16_t>(activeFirstNozzle(ctx) + ctx.page.lineSteps[(ctx.head.passPhase + 1) % pc] / 2);
}

// Walks back through the series, adding half the difference between top and normal step for each
// normal step needed to get from topEdgeLimit to target. With passCount 4, a limit of 100, a
// target of 220 and steps of 64, acc goes 164, 228, so two rounds run.
int32_t topLimit(const OutputContext& ctx) {
  const int32_t pc = ctx.page.passCount;
  const ModeTraits& k = *ctx.page.traits;
  const int32_t target = 2 * (k.edgeTopRows + ctx.head.position);
  int32_t acc = ctx.edge.topEdgeLimit;
  int32_t j = ctx.head.feedIndex;
  int32_t limit = activeLastNozzle(ctx) - k.edgeTopBase + 1 + ctx.page.topLineSteps[(ctx.head.feedIndex + 1) % pc] / 2;
  for (int32_t round = 0; round < pc - 1 && acc < target; ++round) {
    limit += (ctx.page.topLineSteps[j] - ctx.page.lineSteps[j]) / 2;
    acc += ctx.page.lineSteps[j];
    j = (j + pc - 1) % pc;
  }
  return limit;
}

// Corrects the normal limit for the passes counted since the zone began, at most passCount - 1.
// With passCount 4, a count of 2, normal steps of 64 and bottom steps of 32, two rounds add 16
// rows each.
int32_t bottomLimit(const OutputContext& ctx) {
  const int32_t pc = ctx.page.passCount;
  int32_t limit = activeFirstNozzle(ctx) + ctx.page.lineSteps[(ctx.head.feedIndex + 1) % pc] / 2;
  int32_t j = ctx.head.feedIndex;
  const int32_t rounds = ctx.edge.edgePassCounter < pc - 1 ? ctx.edge.edgePassCounter : pc - 1;
  for (int32_t round = 0; round < rounds; ++round) {
    limit += (ctx.page.lineSteps[j] - ctx.page.bottomLineSteps[j]) / 2;
    // Adding pc first keeps the operand from going negative: with pc 4, index 0 steps back to 3.
    j = (j + pc - 1) % pc;
  }
  return limit;
}

// The tail zone's limit; marks the tail done once it has run its course.
int32_t advanceTail(OutputContext& ctx) {
  const int32_t pc = ctx.page.passCount;
  const int32_t k = (ctx.head.feedIndex + 1) % pc;
  const int32_t h = ctx.page.finalLineSteps[k] / 2;
  int32_t limit = activeFirstNozzle(ctx) + h;
  int32_t j = (pc + k - 1) % pc;
  // Unlike bottomLimit, the rounds are not capped at passCount - 1; the limit follows the counter
  // until the tail is done.
  for (int32_t round = 0; round < ctx.edge.edgePassCounter; ++round) {
    limit += (ctx.page.finalLineSteps[j] - ctx.page.finalFeedSteps[j]) / 2;
    j = (pc + j - 1) % pc;
  }
  // h is on both sides, so the test is whether the first nozzle plus the summed differences
  // exceeds edgeTailMargin. The pass that sets tailDone still gets the tail limit.
  if (ctx.page.traits->edgeTailMargin + h < limit) ctx.edge.tailDone = 1;
  return limit;
}

// The page-edge rules of one step: the release limit, and any latch, cut or
// move of the pass that the head's place on the paper calls for.
int16_t applyEdgeRules(OutputContext& ctx, PassPlan& plan) {
  const uint8_t flags = ctx.edge.edgeFeedFlags;
  if (flags == 0) return normalLimit(ctx, plan);
  const int32_t p = headCoordinate(ctx.head.position);
  const int32_t pc = ctx.page.passCount;
  const ModeTraits& k = *ctx.page.traits;

  if ((flags & kEdgeTop) != 0 && p <= ctx.edge.topEdgeLimit + 2 * k.edgeTopRows)
    return static_cast<int16_t>(topLimit(ctx));

  // Later zones are tested first, because a head past a later start is normally past the earlier
  // ones too.
  if (ctx.edge.finalEdgeArmed != 0) {
    if (ctx.edge.tailDone != 0) {
      // A full count makes bottomLimit apply all its passCount - 1 corrections.
      ctx.edge.edgePassCounter = pc;
      return static_cast<int16_t>(bottomLimit(ctx));
    }
    if (ctx.edge.tailStart <= p) {
      if (ctx.edge.tailActive == 0) {
        ctx.edge.tailActive = 1;
        // The start moves to where the tail was really entered, and the zeroed counter gives the
        // first tail pass no corrections.
        ctx.edge.tailStart = p;
        ctx.edge.edgePassCounter = 0;
      }
      return static_cast<int16_t>(advanceTail(ctx));
    }
    if (ctx.edge.finalEdgeStart <= p) {
      if (ctx.edge.finalEdgeActive == 0) {
        // The one-time shift: the scan window moves to head rows 0-119 and
        // the head 64 rows down.
        ctx.edge.finalEdgeStart = p;
        ctx.edge.finalEdgeActive = 1;
        // Position up by 64 and rows down by 64 keep the same paper rows: row 70 at position 1000
        // becomes row 6 at 1064.
        plan.position += 64;
        moveHead(ctx, 64);
        plan.firstRow = static_cast<int16_t>(plan.firstRow - 64);
        plan.lastRow = static_cast<int16_t>(plan.lastRow - 64);
        // 248 feed units put the tail 124 rows after the point where this zone began.
        ctx.edge.tailStart = ctx.edge.finalEdgeStart + 248;
      }
      return static_cast<int16_t>(ctx.page.bottomLineSteps[(ctx.head.feedIndex + 1) % pc] / 2 + activeFirstNozzle(ctx));
    }
  }

  if ((flags & kEdgeBottom) != 0 && p >= ctx.edge.bottomEdgeStart) {
    if (ctx.edge.bottomEdgeActive == 0) {
      // The zone begins only at a pass with odd phase.
      if (ctx.head.passPhase % 2 == 0) return normalLimit(ctx, plan);
      ctx.edge.bottomEdgeActive = 1;
      ctx.edge.bottomEdgeStart = p;
      ctx.edge.edgePassCounter = 0;
    }
    const int32_t limit = bottomLimit(ctx);
    if (pc > ctx.edge.edgePassCounter) return static_cast<int16_t>(limit);
    // Below row 64 the subtraction would make firstRow negative, so such a pass stays whole.
    if (plan.firstRow < 64) return static_cast<int16_t>(limit);
    if ((flags & kEdgeFinal) != 0 && ctx.edge.finalEdgeStart <= p) return static_cast<int16_t>(limit);
    // Cut the pass to its lower 64 rows.
    plan.height = 64;
    // Only the plan moves here, not the head as in the final shift. The limit drops by 64 too,
    // since it counts head rows from the new position.
    plan.position += 64;
    plan.firstRow = static_cast<int16_t>(plan.firstRow - 64);
    plan.lastRow = static_cast<int16_t>(plan.lastRow - 64);
    if ((flags & kEdgeFinal) != 0) ctx.edge.finalEdgeArmed = 1;
    return static_cast<int16_t>(limit - 64);
  }
  return normalLimit(ctx, plan);
}

}  // namespace

// Call once per step, since it changes state: after tailDone the first call returns the final
// series once more and clears tailActive, and later calls return the bottom series.
const int16_t* takeFeedSteps(OutputContext& ctx, int32_t position) {
  const uint8_t flags = ctx.edge.edgeFeedFlags;
  if (flags == 0) return ctx.page.feedSteps;
  const int32_t p = headCoordinate(position);
  if ((flags & kEdgeTop) != 0 && ctx.edge.topEdgeLimit > p) return ctx.page.topFeedSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.edge.tailDone != 0) {
    if (ctx.edge.tailActive != 0) {
      ctx.edge.tailActive = 0;
      return ctx.page.finalFeedSteps;
    }
    return ctx.page.bottomFeedSteps;
  }
  if ((flags & kEdgeFinal) != 0 && ctx.edge.tailActive != 0) return ctx.page.finalFeedSteps;
  // Reaching the start is not enough, since the zone may still be waiting for an odd phase.
  if ((flags & kEdgeBottom) != 0 && ctx.edge.bottomEdgeStart <= p && ctx.edge.bottomEdgeActive != 0)
    return ctx.page.bottomFeedSteps;
  return ctx.page.feedSteps;
}

// Follows the order of takeFeedSteps but changes nothing, so it can be asked about any position;
// once tailDone is set it returns the bottom series at once.
const int16_t* lineStepsAt(const OutputContext& ctx, int32_t position) {
  const uint8_t flags = ctx.edge.edgeFeedFlags;
  if (flags == 0) return ctx.page.lineSteps;
  const int32_t p = headCoordinate(position);
  if ((flags & kEdgeTop) != 0 && ctx.edge.topEdgeLimit > p) return ctx.page.topLineSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.edge.tailDone != 0) return ctx.page.bottomLineSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.edge.tailActive != 0) return ctx.page.finalLineSteps;
  if ((flags & kEdgeBottom) != 0 && ctx.edge.bottomEdgeStart <= p && ctx.edge.bottomEdgeActive != 0)
    return ctx.page.bottomLineSteps;
  return ctx.page.lineSteps;
}

void startPageEdges(OutputContext& ctx) {
  const int32_t passes = ctx.edge.edgePassCounter;
  ctx.edge = edgeSetupFor(ctx);
  // The pass counter runs on from the page before until a zone resets it.
  ctx.edge.edgePassCounter = passes;
}

void shiftTopEdgeToFirstData(OutputContext& ctx) {
  const int32_t line = ctx.intake.curLine;
  // Rows become feed units, so first data on row 50 moves the limit by 100. The shift adds up, so
  // it must be made once per page.
  if (firstDataInTopZone(ctx) && line != 0) ctx.edge.topEdgeLimit += 2 * line;
}

void countEdgePass(OutputContext& ctx) { ctx.edge.edgePassCounter += 1; }

void decideReleaseRows(OutputContext& ctx, PassPlan& plan) {
  // Must come first, because the edge rules may change lastRow, which is copied to blackLastRow
  // below.
  plan.releaseRows = applyEdgeRules(ctx, plan);
  plan.blackReleaseRows = plan.releaseRows;
  if (plan.kind == kKindAllPlanes) {
    // Plane 3 prints only in the passes with every plane, so its rows stay
    // for the next two advances.
    const int32_t pc = ctx.page.passCount;
    const int16_t* steps = ctx.page.lineSteps;
    const int32_t next = ctx.head.feedIndex;
    // Two steps of 64 keep 64 rows beyond the first active nozzle.
    plan.blackReleaseRows = (steps[(next + 2) % pc] + steps[(next + 1) % pc]) / 2 + activeFirstNozzle(ctx);
  }
  plan.blackLastRow = plan.lastRow;
}

}  // namespace inkweave
