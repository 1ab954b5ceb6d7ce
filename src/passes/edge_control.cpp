#include "passes/edge_control.h"

#include "config/edge_setup.h"
#include "interface/context.h"
#include "passes/pass_plan.h"

namespace inkweave {
namespace {

// Per-mode constants of the edge-controlled modes: top rows R of the top
// release test, top release base B, tail end margin E.
struct EdgeModeConstants {
  int16_t topRows;
  int16_t topBase;
  int16_t tailMargin;
};
EdgeModeConstants edgeConstants(int32_t printMode) {
  switch (printMode) {
    case 6:
    case 9:
    case 10:
      return {120, 60, 50};
    case 15:
      return {128, 60, 0};
    default:  // 5, 8
      return {120, 60, 40};
  }
}

// Head coordinate of the edge tests: the absolute row of head row 128, in
// feed units.
int32_t headCoordinate(int32_t position) { return 2 * position + 256; }

int16_t normalLimit(const OutputContext& ctx, const PassPlan& plan) {
  const int16_t pc = ctx.passCount;
  switch (ctx.printMode) {
    case 0:
    case 1:
    case 11:
    case 12:
      return 320;
    case 2:
      if (plan.height != 128) return 320;
      return static_cast<int16_t>(ctx.firstNozzle + ctx.feedSteps[(plan.passPhase + 1) % pc] / 2);
    default:
      return static_cast<int16_t>(ctx.firstNozzle + ctx.lineSteps[(ctx.passPhase + 1) % pc] / 2);
  }
}

int32_t topLimit(const OutputContext& ctx) {
  const int32_t pc = ctx.passCount;
  const EdgeModeConstants k = edgeConstants(ctx.printMode);
  const int32_t target = 2 * (k.topRows + ctx.position);
  int32_t acc = ctx.topEdgeLimit;
  int32_t j = ctx.feedIndex;
  int32_t limit = ctx.lastNozzle - k.topBase + 1 + ctx.topLineSteps[(ctx.feedIndex + 1) % pc] / 2;
  for (int32_t round = 0; round < pc - 1 && acc < target; ++round) {
    limit += (ctx.topLineSteps[j] - ctx.lineSteps[j]) / 2;
    acc += ctx.lineSteps[j];
    j = (j + pc - 1) % pc;
  }
  return limit;
}

int32_t bottomLimit(const OutputContext& ctx) {
  const int32_t pc = ctx.passCount;
  int32_t limit = ctx.firstNozzle + ctx.lineSteps[(ctx.feedIndex + 1) % pc] / 2;
  int32_t j = ctx.feedIndex;
  const int32_t rounds = ctx.edgePassCounter < pc - 1 ? ctx.edgePassCounter : pc - 1;
  for (int32_t round = 0; round < rounds; ++round) {
    limit += (ctx.lineSteps[j] - ctx.bottomLineSteps[j]) / 2;
    j = (j + pc - 1) % pc;
  }
  return limit;
}

int32_t tailLimit(OutputContext& ctx) {
  const int32_t pc = ctx.passCount;
  const int32_t k = (ctx.feedIndex + 1) % pc;
  const int32_t h = ctx.finalLineSteps[k] / 2;
  int32_t limit = ctx.firstNozzle + h;
  int32_t j = (pc + k - 1) % pc;
  for (int32_t round = 0; round < ctx.edgePassCounter; ++round) {
    limit += (ctx.finalLineSteps[j] - ctx.finalFeedSteps[j]) / 2;
    j = (pc + j - 1) % pc;
  }
  if (edgeConstants(ctx.printMode).tailMargin + h < limit) ctx.tailDone = 1;
  return limit;
}

}  // namespace

const int16_t* chooseFeedSteps(OutputContext& ctx, int32_t position) {
  const uint8_t flags = ctx.edgeFeedFlags;
  if (flags == 0) return ctx.feedSteps;
  const int32_t p = headCoordinate(position);
  if ((flags & kEdgeTop) != 0 && ctx.topEdgeLimit > p) return ctx.topFeedSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.tailDone != 0) {
    if (ctx.tailActive != 0) {
      ctx.tailActive = 0;
      return ctx.finalFeedSteps;
    }
    return ctx.bottomFeedSteps;
  }
  if ((flags & kEdgeFinal) != 0 && ctx.tailActive != 0) return ctx.finalFeedSteps;
  if ((flags & kEdgeBottom) != 0 && ctx.bottomEdgeStart <= p && ctx.bottomEdgeActive != 0)
    return ctx.bottomFeedSteps;
  return ctx.feedSteps;
}

const int16_t* chooseLineSteps(const OutputContext& ctx, int32_t position) {
  const uint8_t flags = ctx.edgeFeedFlags;
  if (flags == 0) return ctx.lineSteps;
  const int32_t p = headCoordinate(position);
  if ((flags & kEdgeTop) != 0 && ctx.topEdgeLimit > p) return ctx.topLineSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.tailDone != 0) return ctx.bottomLineSteps;
  if ((flags & kEdgeFinal) != 0 && ctx.tailActive != 0) return ctx.finalLineSteps;
  if ((flags & kEdgeBottom) != 0 && ctx.bottomEdgeStart <= p && ctx.bottomEdgeActive != 0)
    return ctx.bottomLineSteps;
  return ctx.lineSteps;
}

int16_t releaseLimit(OutputContext& ctx, PassPlan& plan) {
  const uint8_t flags = ctx.edgeFeedFlags;
  if (flags == 0) return normalLimit(ctx, plan);
  const int32_t p = headCoordinate(ctx.position);
  const int32_t pc = ctx.passCount;
  const EdgeModeConstants k = edgeConstants(ctx.printMode);

  if ((flags & kEdgeTop) != 0 && p <= ctx.topEdgeLimit + 2 * k.topRows)
    return static_cast<int16_t>(topLimit(ctx));

  if (ctx.finalEdgeArmed != 0) {
    if (ctx.tailDone != 0) {
      ctx.edgePassCounter = pc;
      return static_cast<int16_t>(bottomLimit(ctx));
    }
    if (ctx.tailStart <= p) {
      if (ctx.tailActive == 0) {
        ctx.tailActive = 1;
        ctx.tailStart = p;
        ctx.edgePassCounter = 0;
      }
      return static_cast<int16_t>(tailLimit(ctx));
    }
    if (ctx.finalEdgeStart <= p) {
      if (ctx.finalEdgeActive == 0) {
        // The one-time shift: the scan window moves to head rows 0-119 and
        // the head 64 rows down.
        ctx.finalEdgeStart = p;
        ctx.finalEdgeActive = 1;
        ctx.firstNozzle = 0;
        ctx.lastNozzle = 119;
        plan.position += 64;
        ctx.position += 64;
        plan.firstRow = static_cast<int16_t>(plan.firstRow - 64);
        plan.lastRow = static_cast<int16_t>(plan.lastRow - 64);
        ctx.tailStart = ctx.finalEdgeStart + 248;
      }
      return static_cast<int16_t>(ctx.bottomLineSteps[(ctx.feedIndex + 1) % pc] / 2 + ctx.firstNozzle);
    }
  }

  if ((flags & kEdgeBottom) != 0 && p >= ctx.bottomEdgeStart) {
    if (ctx.bottomEdgeActive == 0) {
      // The zone begins only at a pass with odd phase.
      if (ctx.passPhase % 2 == 0) return normalLimit(ctx, plan);
      ctx.bottomEdgeActive = 1;
      ctx.bottomEdgeStart = p;
      ctx.edgePassCounter = 0;
    }
    const int32_t limit = bottomLimit(ctx);
    if (pc > ctx.edgePassCounter) return static_cast<int16_t>(limit);
    if (plan.firstRow < 64) return static_cast<int16_t>(limit);
    if ((flags & kEdgeFinal) != 0 && ctx.finalEdgeStart <= p) return static_cast<int16_t>(limit);
    // Cut the pass to its lower 64 rows.
    plan.height = 64;
    plan.position += 64;
    plan.firstRow = static_cast<int16_t>(plan.firstRow - 64);
    plan.lastRow = static_cast<int16_t>(plan.lastRow - 64);
    if ((flags & kEdgeFinal) != 0) ctx.finalEdgeArmed = 1;
    return static_cast<int16_t>(limit - 64);
  }
  return normalLimit(ctx, plan);
}

}  // namespace inkweave
