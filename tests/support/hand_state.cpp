/*
 * Puts an OutputContext into a chosen mid-page state for a test. The head and feed helpers take
 * absolute targets and turn them into the relative steps the head-motion calls expect. The row
 * helpers map an absolute row to its ring row first and use that for both slot and bytes, so
 * rowStored looks at the same slot storeRow filled.
 */
#include "support/hand_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/mode_traits.h"
#include "passes/head_motion.h"
#include "raster/band_store_access.h"

namespace inkweave::test {

void placeHead(OutputContext& ctx, const HeadAt& at) {
  moveHead(ctx, at.position - ctx.head.position);
  setPassPhase(ctx, at.passPhase);
  ctx.head.feedIndex = at.feedIndex;  // no verb sets the feed index alone
  ctx.head.pageStartPending = 0;
}

// With 30 units pending and 12 wanted, this adds -18.
void setPendingFeed(OutputContext& ctx, int32_t units) { addFeed(ctx, units - ctx.head.pendingFeed); }

void setDirection(OutputContext& ctx, int32_t direction) {
  if (ctx.head.direction != direction) turnHeadAround(ctx);
  EXPECT_EQ(ctx.head.direction, direction) << "the page prints one way only";
}

// The optional fields are written only when given; the others are overwritten on each call, so a
// latch left at its default is reset to 0.
void setEdgeLatches(OutputContext& ctx, const EdgeLatches& latches) {
  EdgeRecord& edge = ctx.edge;
  if (latches.flags) edge.edgeFeedFlags = *latches.flags;
  edge.bottomEdgeActive = latches.bottomActive;
  edge.finalEdgeArmed = latches.finalArmed;
  edge.finalEdgeActive = latches.finalActive;
  edge.tailActive = latches.tailActive;
  edge.tailDone = latches.tailDone;
  edge.edgePassCounter = latches.passCounter;
  if (latches.bottomStart) edge.bottomEdgeStart = *latches.bottomStart;
  if (latches.tailStart) edge.tailStart = *latches.tailStart;
}

void bindPrintMode(OutputContext& ctx, int32_t mode) {
  ctx.page.printMode = mode;
  ctx.page.traits = &modeTraits(mode);
}

// `firstByte` is only recorded in the slot; the bytes themselves start at the row's address
// whatever its value.
void storeRow(OutputContext& ctx, int plane, int32_t row, int16_t count, uint8_t value, int16_t firstByte) {
  const int32_t ringRow = ringRowOf(ctx, row, plane);
  LineSlot& slot = lineSlotFor(ctx, ringRow, plane);
  slot.byteCount = count;
  slot.firstByte = firstByte;
  slot.maskOffset = 0;
  std::memset(rowAddress(ctx, ringRow, plane), value, static_cast<size_t>(count));
}

// The first call sets up the slot and zeroes the bytes, which the copy then overwrites. The size
// is narrowed to int16_t, so a row can have at most 32767 bytes.
void storeRow(OutputContext& ctx, int plane, int32_t row, const std::vector<uint8_t>& bytes) {
  storeRow(ctx, plane, row, static_cast<int16_t>(bytes.size()), 0);
  std::memcpy(rowAddress(ctx, ringRowOf(ctx, row, plane), plane), bytes.data(), bytes.size());
}

bool rowStored(OutputContext& ctx, int plane, int32_t row) {
  return lineSlotFor(ctx, ringRowOf(ctx, row, plane), plane).byteCount != 0;
}

}  // namespace inkweave::test
