/*
 * Gathers the printer bytes of one producing call in linked blocks and lists those same blocks for
 * the host, without copying them. A call begins with resetChunks, gets room through reserveOutput,
 * and ends with deliverChunks; releaseChunks follows once the host has read the list. The first
 * chunk's data is kept across calls and jobs, while later nodes last until the next release.
 * Failed allocations are latched in allocationFailed, which resetChunks clears.
 */
#include "interface/chunk_chain.h"

#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {

bool openDelivery(OutputContext& ctx) {
  DeliveryState& delivery = ctx.delivery;
  delivery.deliveryRecord = allocRecord<DeliveryRecord>();
  if (delivery.deliveryRecord == nullptr) return false;
  DeliveryRecord& record = *delivery.deliveryRecord;
  record.headerBlock = allocRecord<ChunkList>();
  if (record.headerBlock != nullptr) record.initialEntry = allocRecord<ChunkListEntry>();
  // The record starts zero-filled, so initialEntry is still null when the header failed, and this
  // one test covers both allocations.
  if (record.initialEntry != nullptr) return true;
  releaseBlock(record.headerBlock);
  releaseBlock(delivery.deliveryRecord);
  return false;
}

void closeDelivery(OutputContext& ctx) {
  DeliveryState& delivery = ctx.delivery;
  releaseFurtherChunks(ctx);
  releaseBlock(delivery.entryBlock);
  releaseBlock(delivery.firstChunk.data);
  delivery.firstChunk.base = nullptr;
  // The nested blocks go before the record that holds their addresses.
  if (delivery.deliveryRecord != nullptr) {
    releaseBlock(delivery.deliveryRecord->headerBlock);
    releaseBlock(delivery.deliveryRecord->initialEntry);
  }
  releaseBlock(delivery.deliveryRecord);
}

void startJobDelivery(OutputContext& ctx) {
  ctx.delivery.outputPending = 0;
  DeliveryRecord& record = *ctx.delivery.deliveryRecord;
  // deliverChunks writes through this header pointer, so a job must have started before the first
  // delivery.
  record.header = lockBlock(record.headerBlock);
  record.header->count = 1;
  record.header->entries = record.initialEntry;
}

bool ensureFirstChunk(OutputContext& ctx) {
  OutputChunk& first = ctx.delivery.firstChunk;
  if (first.data == nullptr) first.data = static_cast<uint8_t*>(allocBlock(kChunkBytes));
  return first.data != nullptr;
}

void markAllocationFailed(OutputContext& ctx) { ctx.delivery.allocationFailed = 1; }

OutputChunk* reserveOutput(OutputContext& ctx, int32_t n) {
  // This only makes sure of room and leaves the cursor alone. On failure currentChunk stays at the
  // tail it had.
  OutputChunk* chunk = reserveBytes(ctx, ctx.delivery.currentChunk, n);
  if (chunk != nullptr) ctx.delivery.currentChunk = chunk;
  return chunk;
}

void releaseFurtherChunks(OutputContext& ctx) {
  // Follows nextChunk, because deliverChunks clears the nextLocked links of a chain it has handed
  // over.
  OutputChunk* node = ctx.delivery.firstChunk.nextChunk;
  while (node != nullptr) {
    OutputChunk* next = node->nextChunk;
    releaseBlock(node->data);
    node->base = nullptr;
    releaseBlock(node);
    node = next;
  }
  ctx.delivery.firstChunk.nextChunk = nullptr;
  ctx.delivery.firstChunk.nextLocked = nullptr;
}

void resetChunks(OutputContext& ctx) {
  // Chunks still linked from a call whose delivery failed are released here,
  // so none is orphaned.
  releaseFurtherChunks(ctx);
  ctx.delivery.firstChunk.base = lockBlock(ctx.delivery.firstChunk.data);
  ctx.delivery.currentChunk = &ctx.delivery.firstChunk;
  ctx.delivery.firstChunk.cursor = ctx.delivery.firstChunk.base;
  ctx.delivery.allocationFailed = 0;
}

OutputChunk* reserveBytes(OutputContext& ctx, OutputChunk* chunk, int32_t n) {
  // With 32000 bytes used, n = 765 gives 32766 and fits, while n = 766 gives 32767 and opens a new
  // node. The new node is not tested against n, so one reservation must fit a single block.
  if (usedBytes(*chunk) + n + 1 < kChunkLimit) return chunk;
  auto* node = allocRecord<OutputChunk>();
  if (node == nullptr) {
    ctx.delivery.allocationFailed = 1;
    return nullptr;
  }
  node->data = static_cast<uint8_t*>(allocBlock(kChunkBytes));
  if (node->data == nullptr) {
    // A node without data is released at once rather than left linked.
    releaseBlock(node);
    ctx.delivery.allocationFailed = 1;
    return nullptr;
  }
  // Linked only once its data exists. The chunk passed in must be the tail, or the nodes after it
  // would be lost.
  chunk->nextChunk = node;
  chunk->nextLocked = lockBlock(node);
  node->base = lockBlock(node->data);
  node->cursor = node->base;
  node->nextLocked = nullptr;
  return node;
}

void deliverChunks(OutputContext& ctx, ChunkList** out) {
  int32_t n = 1;
  for (OutputChunk* node = ctx.delivery.firstChunk.nextLocked; node != nullptr; node = node->nextLocked) ++n;
  // One entry more than there are chunks: three chunks take four entries, and the last stays
  // zero-filled.
  ctx.delivery.entryBlock = static_cast<ChunkListEntry*>(
      allocBlock(static_cast<int32_t>((n + 1) * static_cast<int32_t>(sizeof(ChunkListEntry)))));
  if (ctx.delivery.entryBlock == nullptr) {
    ctx.delivery.allocationFailed = 1;
    return;
  }
  ChunkListEntry* entries = lockBlock(ctx.delivery.entryBlock);
  entries[0].address = ctx.delivery.firstChunk.data;
  entries[0].length = static_cast<uint16_t>(usedBytes(ctx.delivery.firstChunk));
  uint16_t count = 0;
  // An empty first chunk gives a count of 0, yet outputPending is still set below, so the host
  // must complete this delivery as well.
  if (entries[0].length != 0) {
    int32_t k = 1;
    for (OutputChunk* node = ctx.delivery.firstChunk.nextLocked; node != nullptr; node = node->nextLocked, ++k) {
      entries[k].address = node->data;
      entries[k].length = static_cast<uint16_t>(usedBytes(*node));
    }
    count = static_cast<uint16_t>(n);
  }
  ChunkList* header = ctx.delivery.deliveryRecord->header;
  header->count = count;
  header->entries = entries;
  *out = ctx.delivery.deliveryRecord->headerBlock;
  ctx.delivery.outputPending = 1;

  // Unlock the chain; it is found again through nextChunk.
  ctx.delivery.firstChunk.base = nullptr;
  for (OutputChunk* node = ctx.delivery.firstChunk.nextLocked; node != nullptr;) {
    OutputChunk* next = node->nextLocked;
    node->base = nullptr;
    node->nextLocked = nullptr;
    node = next;
  }
}

// Frees the entry array and the further chunks, so the host must be done with the list; the first
// chunk's data stays for the next call.
void releaseChunks(OutputContext& ctx) {
  ctx.delivery.outputPending = 0;
  releaseFurtherChunks(ctx);
  ctx.delivery.firstChunk.base = nullptr;
  releaseBlock(ctx.delivery.entryBlock);
}

}  // namespace inkweave
