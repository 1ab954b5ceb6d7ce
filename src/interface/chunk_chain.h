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

void resetChunks(OutputContext& ctx);
OutputChunk* reserveBytes(OutputContext& ctx, OutputChunk* chunk, int32_t n);
// Returns 0, or OUTPUT_NO_MEMORY when the entry array could not be allocated
// (nothing is then delivered).
int16_t deliverChunks(OutputContext& ctx, ChunkList** out);
void releaseChunks(OutputContext& ctx);
// Releases every chunk node after the first one (and its data).
void releaseFurtherChunks(OutputContext& ctx);

inline int32_t usedBytes(const OutputChunk& chunk) {
  return static_cast<int32_t>(chunk.cursor - chunk.base);
}

}  // namespace inkweave
