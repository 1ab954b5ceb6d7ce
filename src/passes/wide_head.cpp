#include "passes/wide_head.h"

#include "accounting/dot_counters.h"
#include "commands/pass_commands.h"
#include "interface/context.h"
#include "passes/edge_control.h"
#include "passes/generic_scheduler.h"
#include "raster/band_store_access.h"
#include "raster/composition.h"

namespace inkweave {
namespace {

// Whether head row r of plane p holds data at the context's position.
bool holdsData(OutputContext& ctx, int p, int32_t r) {
  if (ctx.planeBits[p] == 0) return false;
  const int32_t absoluteRow = ctx.position + r;
  if (absoluteRow < 0) return false;
  return lineSlotFor(ctx, ringRowOf(ctx, absoluteRow, p), p).byteCount != 0;
}

// Whether any plane holds data in head rows [from, to]; plane 3 only below 320.
bool anyDataIn(OutputContext& ctx, bool black, int32_t from, int32_t to) {
  for (int32_t r = from < 0 ? 0 : from; r <= to; ++r) {
    if (black) {
      if (r < 320 && holdsData(ctx, 3, r)) return true;
      continue;
    }
    for (int p = 0; p < kPlanes; ++p)
      if (p != 3 && holdsData(ctx, p, r)) return true;
  }
  return false;
}

// Composes and emits the planned pass; dense 320-row passes go out as two
// sweeps. Returns OUTPUT_NO_MEMORY when the buffers could not be had.
int16_t printWidePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers, bool splitAllowed) {
  plan.position = ctx.position;
  passExtent(ctx, plan);
  if (allocatePassBuffers(ctx, plan, buffers) != 0) {
    releasePassBuffers(buffers);
    return static_cast<int16_t>(OUTPUT_NO_MEMORY);
  }
  composePass(ctx, plan, buffers);
  if (anyDataPlaced(ctx, plan) != 0) {
    if (splitAllowed && blackDutyExceeded(ctx, plan) != 0) {
      splitDenseSweep(ctx, plan, buffers);
    } else {
      plan.sweepPart = 2;
      emitPass(ctx, plan, buffers);
    }
    if (ctx.unidirectional == 0) ctx.direction = 1 - ctx.direction;
  }
  releasePassBuffers(buffers);
  return 0;
}

// Rows that a mode-2 step moving on without a pass advances in phase `ph`:
// one table step plus the phase margin.
int32_t tableStepRows(const OutputContext& ctx, int32_t ph) { return ctx.feedSteps[ph] / 2 + 5; }

}  // namespace

void splitDenseSweep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  plan.sweepPart = 0;
  emitPass(ctx, plan, buffers);
  plan.sweepPart = 1;
  emitPass(ctx, plan, buffers);
  plan.sweepPart = 2;
}

int16_t classifyWide(OutputContext& ctx, PassPlan& plan) {
  int16_t result = 0;
  bool found = false;
  bool blackFound = false;
  bool otherFound = false;
  for (int32_t r = 0; r < 448; ++r) {
    for (int p = 0; p < kPlanes; ++p) {
      if (p == 3 && r >= 320) continue;
      if (!holdsData(ctx, p, r)) continue;
      if (!found) {
        found = true;
        if (r != 0) {
          plan.firstRow = static_cast<int16_t>(r);
          return 0;
        }
      }
      if (p == 3) {
        if (!blackFound) plan.slotUsed[3] = 1;
        blackFound = true;
      } else {
        if (!otherFound) {
          if (r < 256) {
            result = 1;
          } else {
            result = 2;
            plan.colourStart = static_cast<int16_t>(r - 128);
          }
        }
        otherFound = true;
        // Data of other planes from head row 128 on is seen but not printed.
        if (r < 128) plan.slotUsed[p] = 1;
      }
      if (r < plan.firstRow) plan.firstRow = static_cast<int16_t>(r);
      plan.lastRow = static_cast<int16_t>(r);
    }
  }
  if (!found) {
    plan.firstRow = 320;
    return 0;
  }
  return otherFound ? result : int16_t{3};
}

int16_t wideStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  const int16_t kind = classifyWide(ctx, plan);
  switch (kind) {
    case 0:
      if (plan.firstRow > 320) plan.firstRow = 320;
      ctx.pendingFeed += 2 * plan.firstRow;
      ctx.position += plan.firstRow;
      ctx.rowsToNextPass = plan.firstRow;
      ctx.rowsSincePass = 0;
      return 0;
    case 1:
      plan.height = 128;
      ctx.pendingFeed += 256;
      if (plan.lastRow >= 127) plan.lastRow = 127;
      break;
    case 2: {
      // Moved back so that its plane-3 rows end where the other planes'
      // data begins.
      plan.height = 320;
      ctx.pendingFeed += 2 * plan.colourStart - 96;
      const int32_t d = 320 - plan.colourStart;
      ctx.position -= d;
      plan.lastRow = static_cast<int16_t>(plan.lastRow + d);
      plan.firstRow = static_cast<int16_t>(plan.firstRow + d);
      if (plan.lastRow >= 320) plan.lastRow = 319;
      break;
    }
    default:
      plan.height = 320;
      ctx.pendingFeed += 542;
      break;
  }
  if (printWidePass(ctx, plan, buffers, ctx.qualityIndex == 2) != 0) return static_cast<int16_t>(OUTPUT_NO_MEMORY);
  switch (kind) {
    case 1:
      ctx.position += 128;
      ctx.rowsToNextPass = 128;
      break;
    case 2:
      ctx.position += 320;
      ctx.pendingFeed += 96;
      ctx.rowsToNextPass = plan.colourStart;
      break;
    default:
      ctx.position += 320;
      ctx.pendingFeed += 96;
      ctx.rowsToNextPass = 320;
      break;
  }
  ctx.rowsSincePass = 0;
  return 0;
}

int16_t classifyMode2(OutputContext& ctx, PassPlan& plan) {
  const int32_t ph = ctx.passPhase;
  const int32_t o = 1 - ph;
  const int32_t nearZone = ctx.feedSteps[o] / 2;  // K
  const int32_t farZone = nearZone + 246;         // c
  const int32_t margin = ph == 0 ? 3 : 5;
  int32_t scanEnd = 502;
  int32_t firstBlack = 900;
  int32_t firstOther = 900;
  int32_t lastOther = 0;
  int16_t result = 0;
  bool found = false;
  for (int32_t r = 0; r < scanEnd; ++r) {
    for (int p = 0; p < kPlanes; ++p) {
      if (ctx.planeBits[p] == 0 || (p == 3 && r >= 320)) continue;
      if (result == 2) scanEnd = ctx.feedSteps[ph] / 2 + farZone;
      if (!holdsData(ctx, p, r)) continue;
      if (p == 3) {
        plan.slotUsed[3] = 1;
        if (firstBlack == 900) firstBlack = r;
      } else if (r < nearZone) {
        plan.slotUsed[p] = 1;
        result = 2;
      } else if (r < farZone) {
        if (r < 128) plan.slotUsed[p] = 1;
        result = 2;
      }
      if (!found) {
        found = true;
        if (r >= 320) return 0;
        plan.firstRow = static_cast<int16_t>(r);
      }
      if (r > plan.lastRow) plan.lastRow = static_cast<int16_t>(r);
      if (p != 3) {
        if (r < firstOther) firstOther = r;
        lastOther = plan.lastRow;
      }
    }
  }

  if (result == 2) {
    const int32_t threshold = firstOther <= 119 ? 120 : 128 - margin;
    if (plan.firstRow >= threshold) {
      // Moving on is taken only when it loses no pass: no row that the move
      // brings below the next pass's release limit may hold data.
      const int32_t move = tableStepRows(ctx, ph);
      if ((ctx.unmendedScheduling & kMode2MovesWithoutCheck) != 0) return 1;
      const bool colourBelow =
          anyDataIn(ctx, false, plan.firstRow, move + ctx.firstNozzle + ctx.feedSteps[1] / 2 - 1);
      const bool blackBelow = anyDataIn(ctx, true, plan.firstRow, move + 63);
      if (!colourBelow && !blackBelow) return 1;
    }
    if (plan.lastRow >= 120) plan.lastRow = 119;
    if (firstBlack >= nearZone + 64) plan.slotUsed[3] = 0;
    if (lastOther >= nearZone) return 2;
    if (plan.slotUsed[3] != 0) {
      plan.lastRow = static_cast<int16_t>(ctx.feedSteps[o] / 2 - 1);
      plan.blackPhase = static_cast<int16_t>(plan.blackPhase ^ 1);
      return 2;
    }
    plan.lastRow = static_cast<int16_t>(lastOther);
    return 2;
  }
  if (plan.lastRow < plan.firstRow) return 0;
  if (farZone <= firstOther && firstOther < scanEnd && plan.slotUsed[3] != 0) {
    plan.colourStart = static_cast<int16_t>(firstOther);
    return 3;
  }
  // Moving on by one table step is taken only when the step does not pass
  // the first data (66 rows in phase 1): otherwise the move goes to it.
  const int32_t moveLimit = (ctx.unmendedScheduling & kMode2StepsPastData) != 0 ? 64 : tableStepRows(ctx, ph);
  return plan.firstRow >= moveLimit ? int16_t{1} : int16_t{4};
}

int16_t mode2Step(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  const int32_t start = ctx.position;
  const int32_t ph = ctx.passPhase;
  const int16_t kind = classifyMode2(ctx, plan);
  int16_t result = 0;
  switch (kind) {
    case 0:
      ctx.pendingFeed += 640 - ctx.feedSteps[0] - 10;
      ctx.passPhase = 0;
      ctx.position += 320 - ctx.feedSteps[0] / 2 - 5;
      break;
    case 1:
      ctx.pendingFeed += ctx.feedSteps[ph] + 10;
      ctx.passPhase = 0;
      ctx.position += tableStepRows(ctx, ph);
      break;
    case 2:
      plan.height = 128;
      plan.useMasks = 1;
      ctx.pendingFeed += ctx.feedSteps[ph];
      if (plan.firstRow <= 127) result = printWidePass(ctx, plan, buffers, true);
      if (result == 0) {
        ctx.passPhase = static_cast<int16_t>((ctx.passPhase + 1) % ctx.passCount);
        ctx.position += chooseFeedSteps(ctx, ctx.position)[ctx.passPhase] / 2;
      }
      break;
    case 3: {
      plan.height = 320;
      ctx.pendingFeed += ctx.feedSteps[ph] + 2 * plan.colourStart - 620;
      plan.useMasks = 0;
      const int32_t d = ctx.headOffset[0] + 326 - plan.colourStart;
      ctx.position -= d;
      plan.firstRow = static_cast<int16_t>(plan.firstRow + d);
      plan.lastRow = static_cast<int16_t>(plan.lastRow + d);
      if (plan.firstRow < 320) {
        if (plan.lastRow >= 320) plan.lastRow = 319;
        result = printWidePass(ctx, plan, buffers, true);
      }
      if (result == 0) {
        ctx.passPhase = 0;
        ctx.position = ctx.position - ctx.feedSteps[0] / 2 - 5 + 320;
        ctx.pendingFeed += 10;
      }
      break;
    }
    default:
      if (plan.firstRow != 0) {
        ctx.pendingFeed += 2 * plan.firstRow;
        ctx.position += plan.firstRow;
        break;
      }
      plan.height = 320;
      ctx.pendingFeed += ctx.feedSteps[ph] + 382;
      plan.useMasks = 0;
      if (plan.lastRow >= 320) plan.lastRow = 319;
      result = printWidePass(ctx, plan, buffers, true);
      if (result == 0) {
        ctx.passPhase = 0;
        ctx.position += 320 - ctx.feedSteps[0] / 2 - 5;
        ctx.pendingFeed += 10;
      }
      break;
  }
  ctx.rowsSincePass = 0;
  ctx.rowsToNextPass = static_cast<int16_t>(ctx.position - start);
  return result;
}

}  // namespace inkweave
