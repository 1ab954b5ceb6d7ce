// Band store: per plane a ring of stored rows, eight rows to a buffer.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

inline constexpr int kSlotGroups = 78;  // 624 rows per plane at most
inline constexpr int kRowsPerGroup = 8;

// The line stored in one ring row; byteCount 0 means the row is empty.
struct LineSlot {
  int16_t byteCount;
  int16_t firstByte;   // position of the first stored byte in the full-width line
  uint16_t maskOffset; // start index into the random mask table
};

struct SlotGroup {
  uint8_t* buffer;  // 8 rows of rowBytes each
  LineSlot slots[kRowsPerGroup];
};

struct BandStore {
  SlotGroup groups[kSlotGroups];
};

// 0, or OUTPUT_NO_MEMORY (nothing stays allocated).
[[nodiscard]] int16_t allocateBandStores(OutputContext& ctx);
// Releases every group buffer the context holds.
void releaseBandStores(OutputContext& ctx);

// The lookups (slotGroupFor, lineSlotFor, rowAddress) are in band_store_access.h.

}  // namespace inkweave
