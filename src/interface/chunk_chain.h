// Output chunk chain: the 32 KB blocks that collect one producing call's
// printer bytes, and the ChunkList that hands them to the host.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

namespace inkweave {

struct OutputContext;

inline constexpr int32_t kChunkBytes = 32768;
// A reservation fits while used + n + 1 < kChunkLimit: at most 32765 bytes used.
inline constexpr int32_t kChunkLimit = 32767;

struct OutputChunk {
  uint8_t* data;             // the chunk's data block
  uint8_t* base;             // locked address of data while the chain is in use
  uint8_t* cursor;           // next free byte
  OutputChunk* nextChunk;    // next node, or null
  OutputChunk* nextLocked;   // locked address of the next node while in use
};

// One per context: the list header handed to the host (the same address for
// every delivery) and the all-zero entry it names before the first delivery.
struct DeliveryRecord {
  ChunkList* header;
  ChunkList* headerBlock;
  ChunkListEntry* initialEntry;
};

// The delivery record, its list header and initial entry; false, with
// nothing kept, when one could not be allocated.
bool openDelivery(OutputContext& ctx);
// Releases every block of the delivery (the chain, the entry array, the
// first chunk, the list header and the delivery record).
void closeDelivery(OutputContext& ctx);
// A job starts with nothing pending and the list naming the initial entry.
void startJobDelivery(OutputContext& ctx);
// The first chunk's data block, allocated once per context; false when it
// could not be had.
bool ensureFirstChunk(OutputContext& ctx);

void resetChunks(OutputContext& ctx);
OutputChunk* reserveBytes(OutputContext& ctx, OutputChunk* chunk, int32_t n);
// Reserves n bytes at the end of the chain and makes the chunk that holds
// them the current one; null (and allocationFailed set) when no space could
// be had.
OutputChunk* reserveOutput(OutputContext& ctx, int32_t n);
// Records that an allocation of the producing call failed: the call reports
// OUTPUT_NO_MEMORY and delivers nothing.
void markAllocationFailed(OutputContext& ctx);
// Hands the chain to the host; sets allocationFailed, and delivers nothing,
// when the entry array could not be allocated.
void deliverChunks(OutputContext& ctx, ChunkList** out);
void releaseChunks(OutputContext& ctx);
// Releases every chunk node after the first one (and its data).
void releaseFurtherChunks(OutputContext& ctx);

inline int32_t usedBytes(const OutputChunk& chunk) {
  return static_cast<int32_t>(chunk.cursor - chunk.base);
}

}  // namespace inkweave
