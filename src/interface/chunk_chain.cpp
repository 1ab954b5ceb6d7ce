#include "interface/chunk_chain.h"

#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {

void releaseFurtherChunks(OutputContext& ctx) {
  OutputChunk* node = ctx.firstChunk.nextChunk;
  while (node != nullptr) {
    OutputChunk* next = node->nextChunk;
    releaseBlock(node->data);
    node->base = nullptr;
    releaseBlock(node);
    node = next;
  }
  ctx.firstChunk.nextChunk = nullptr;
  ctx.firstChunk.nextLocked = nullptr;
}

void resetChunks(OutputContext& ctx) {
  // Chunks still linked from a call whose delivery failed are released here,
  // so none is orphaned.
  releaseFurtherChunks(ctx);
  ctx.firstChunk.base = lockBlock(ctx.firstChunk.data);
  ctx.currentChunk = &ctx.firstChunk;
  ctx.firstChunk.cursor = ctx.firstChunk.base;
  ctx.allocationFailed = 0;
}

OutputChunk* reserveBytes(OutputContext& ctx, OutputChunk* chunk, int32_t n) {
  if (usedBytes(*chunk) + n + 1 < kChunkLimit) return chunk;
  auto* node = allocRecord<OutputChunk>();
  if (node == nullptr) {
    ctx.allocationFailed = 1;
    return nullptr;
  }
  node->data = static_cast<uint8_t*>(allocBlock(kChunkBytes));
  if (node->data == nullptr) {
    // A node without data is released at once rather than left linked.
    releaseBlock(node);
    ctx.allocationFailed = 1;
    return nullptr;
  }
  chunk->nextChunk = node;
  chunk->nextLocked = lockBlock(node);
  node->base = lockBlock(node->data);
  node->cursor = node->base;
  node->nextLocked = nullptr;
  return node;
}

int16_t deliverChunks(OutputContext& ctx, ChunkList** out) {
  int32_t n = 1;
  for (OutputChunk* node = ctx.firstChunk.nextLocked; node != nullptr; node = node->nextLocked) ++n;
  ctx.entryBlock = static_cast<ChunkListEntry*>(
      allocBlock(static_cast<int32_t>((n + 1) * static_cast<int32_t>(sizeof(ChunkListEntry)))));
  if (ctx.entryBlock == nullptr) {
    ctx.allocationFailed = 1;
    return static_cast<int16_t>(OUTPUT_NO_MEMORY);
  }
  ChunkListEntry* entries = lockBlock(ctx.entryBlock);
  entries[0].address = ctx.firstChunk.data;
  entries[0].length = static_cast<uint16_t>(usedBytes(ctx.firstChunk));
  uint16_t count = 0;
  if (entries[0].length != 0) {
    int32_t k = 1;
    for (OutputChunk* node = ctx.firstChunk.nextLocked; node != nullptr; node = node->nextLocked, ++k) {
      entries[k].address = node->data;
      entries[k].length = static_cast<uint16_t>(usedBytes(*node));
    }
    count = static_cast<uint16_t>(n);
  }
  ChunkList* header = ctx.deliveryRecord->header;
  header->count = count;
  header->entries = entries;
  *out = ctx.deliveryRecord->headerBlock;
  ctx.outputPending = 1;

  // Unlock the chain; it is found again through nextChunk.
  ctx.firstChunk.base = nullptr;
  for (OutputChunk* node = ctx.firstChunk.nextLocked; node != nullptr;) {
    OutputChunk* next = node->nextLocked;
    node->base = nullptr;
    node->nextLocked = nullptr;
    node = next;
  }
  return 0;
}

void releaseChunks(OutputContext& ctx) {
  ctx.outputPending = 0;
  releaseFurtherChunks(ctx);
  ctx.firstChunk.base = nullptr;
  releaseBlock(ctx.entryBlock);
}

}  // namespace inkweave
