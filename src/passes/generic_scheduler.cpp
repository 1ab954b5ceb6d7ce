#include "passes/generic_scheduler.h"

#include <algorithm>

#include "commands/pass_commands.h"
#include "config/mode_traits.h"
#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "interface/memory.h"
#include "passes/edge_control.h"
#include "passes/head_motion.h"
#include "raster/band_store_access.h"
#include "raster/composition.h"

namespace inkweave {
namespace {

// Marks the slots whose rows under the head hold data; reports whether any
// do. The pass's first and last rows are the least and greatest of the
// planes' first and last data rows.
bool scanRows(const OutputContext& ctx, PassPlan& plan) {
  bool found = false;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    const int slot = slotForPlane(plan.kind, p);
    if (slot < 0) continue;
    const DataRows rows = dataRowsOf(ctx, p, ctx.head.position, activeFirstNozzle(ctx), activeLastNozzle(ctx));
    if (!rows.any) continue;
    if (!found || rows.first < plan.firstRow) plan.firstRow = static_cast<int16_t>(rows.first);
    found = true;
    plan.slotUsed[slot] = 1;
    if (rows.last > plan.lastRow) plan.lastRow = static_cast<int16_t>(rows.last);
  }
  return found;
}

// Moves the feed index and phase on, chooses the tables for the next step
// and advances the head position.
void advanceAfterPass(OutputContext& ctx) {
  nextPassOfCycle(ctx);
  setFeedTable(ctx, takeFeedSteps(ctx, ctx.head.position));
  setAdvanceTable(ctx, lineStepsAt(ctx, ctx.head.position));
  const int16_t feed = ctx.head.currentFeedSteps[ctx.head.feedIndex];
  const int16_t advance = ctx.head.currentLineSteps[ctx.head.feedIndex];
  if (ctx.page.traits->advanceByLineStep) {
    if (feed != 0) moveHead(ctx, advance / 2);
  } else {
    moveHead(ctx, feed / 2);
  }
  waitForRows(ctx, advance / 2);
  countEdgePass(ctx);
}

}  // namespace

void buildEmptyPlan(const OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  plan = PassPlan{};
  plan.kind = kKindOrdinary;
  if (ctx.page.traits->alternatingSlotGroups) plan.kind = ctx.head.passPhase % 2 == 0 ? kKindAllPlanes : kKindUpperSlots;
  plan.passPhase = ctx.head.passPhase;
  plan.blackPhase = ctx.head.passPhase;
  plan.height = ctx.page.traits->wideHead() ? int16_t{320} : ctx.page.headNozzles;
  plan.xStart = 5400;
  plan.xEnd = 0;
  plan.firstRow = 640;
  plan.colourStart = 0;
  plan.lastRow = 0;
  plan.position = ctx.head.position;
  plan.useMasks = ctx.page.traits->wideHead() ? 0 : 1;
  plan.sweepPart = 2;
  plan.colourUsed = 0;
  buffers = PassBuffers{};
}

// The least left and greatest right column of the rows the pass prints,
// plane by plane (the order does not change them): each used plane's two
// row parities' column shifts taken once, its ring row stepped along.
void passExtent(const OutputContext& ctx, PassPlan& plan) {
  const int32_t end = plan.height - 1 > plan.lastRow ? plan.height - 1 : plan.lastRow;
  // Rows above the page's first row hold nothing.
  const int32_t from = std::max<int32_t>(plan.firstRow, -plan.position);
  if (from > end) return;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    const int slot = slotForPlane(plan.kind, p);
    if (slot < 0 || plan.slotUsed[slot] == 0) continue;
    const int32_t ppb = 8 / ctx.page.planeBits[p];
    const int32_t shifts[2] = {columnOffset(ctx, slot, 0, ctx.head.direction),
                               columnOffset(ctx, slot, 1, ctx.head.direction)};
    const int32_t ring = ctx.stores.ringRows[p];
    int32_t ringRow = ringRowOf(ctx, plan.position + from, p);
    for (int32_t r = from; r <= end; ++r) {
      const LineSlot& line = lineSlotFor(ctx, ringRow, p);
      if (++ringRow == ring) ringRow = 0;
      if (line.byteCount == 0) continue;
      const int32_t shift = shifts[r & 1];  // rows above the pass (r < 0) by their parity too
      int32_t left = line.firstByte * ppb + shift;
      int32_t right = (line.firstByte + line.byteCount) * ppb + shift;
      if (left % 8 != 0) left = (left / 8) * 8;
      if (right % 8 != 0) right = ((right + 7) / 8) * 8;
      if (left < plan.xStart) plan.xStart = static_cast<int16_t>(left);
      if (right > plan.xEnd) plan.xEnd = static_cast<int16_t>(right);
    }
  }
}

bool allocatePassBuffers(OutputContext& ctx, const PassPlan& plan, PassBuffers& buffers) {
  const int32_t bytes = (plan.height / 16) * kPassBufferColumns;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    const int slot = slotForPlane(plan.kind, p);
    if (slot < 0) continue;
    for (int parity = 0; parity < 2; ++parity) {
      uint8_t*& handle = buffers.handles[2 * slot + parity];
      // Uncleared: the composition writes or clears every byte of the
      // buffers whose raster is sent.
      handle = static_cast<uint8_t*>(allocUnclearedBlock(bytes));
      if (handle == nullptr) {
        markAllocationFailed(ctx);
        return false;
      }
    }
  }
  return true;
}

void releasePassBuffers(PassBuffers& buffers) {
  for (uint8_t*& handle : buffers.handles) releaseBlock(handle);
}

int16_t anyDataPlaced(const OutputContext& ctx, const PassPlan& plan) {
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    const int slot = slotForPlane(plan.kind, p);
    if (slot >= 0 && plan.slotUsed[slot] != 0) return 1;
  }
  return 0;
}

void genericPassStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  if (scanRows(ctx, plan)) {
    feedByTable(ctx, takeFeedSteps(ctx, ctx.head.tableSelectPosition));
    passExtent(ctx, plan);
    if (allocatePassBuffers(ctx, plan, buffers)) {
      decideReleaseRows(ctx, plan);
      composePass(ctx, plan, buffers);
      if (anyDataPlaced(ctx, plan) != 0) {
        emitPass(ctx, plan, buffers, takePendingFeed(ctx));
        turnHeadAround(ctx);
      }
    }
    releasePassBuffers(buffers);
  } else {
    feedByTable(ctx, takeFeedSteps(ctx, ctx.head.position));
    if (ctx.edge.edgeFeedFlags != 0 && (ctx.unmendedScheduling & kBlankStepsSkipEdges) == 0) {
      // A blank step still takes the page-edge decisions, so the edge state
      // follows the paper through blank stretches too.
      decideReleaseRows(ctx, plan);
    }
  }
  markTableSelectPosition(ctx);
  advanceAfterPass(ctx);
}

}  // namespace inkweave
