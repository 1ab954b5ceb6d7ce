// One sweep of the head under construction, and its one-bit raster buffers.
#pragma once

#include <cstdint>

namespace inkweave {

inline constexpr int kHeadSlots = 7;
inline constexpr int kBufferHandles = 2 * kHeadSlots;  // [2 * slot + parity]
inline constexpr int kPassBufferBlocks = 63;            // column blocks of 128 dots
inline constexpr int32_t kPassBufferColumns = kPassBufferBlocks * 128;

// Pass kinds: every plane through its own slot, or (modes 4 and 8) the even
// passes with every plane and the odd passes with planes 0-2 through slots 4-6.
inline constexpr uint32_t kKindAllPlanes = 2;
inline constexpr uint32_t kKindUpperSlots = 3;
inline constexpr uint32_t kKindOrdinary = 4;

struct PassPlan {
  uint32_t kind;
  int16_t passPhase;
  int16_t slotUsed[kHeadSlots];
  int16_t height;  // head rows: 320, 128 or 64
  int16_t xStart;  // first dot column, a multiple of 8; 5400 when empty
  int16_t xEnd;    // dot column after the last, a multiple of 8; 0 when empty
  int16_t firstRow;
  int16_t colourStart;
  int16_t lastRow;
  int32_t position;  // absolute row of head row 0 during composition
  int16_t useMasks;
  int32_t sweepPart;  // 2 both parities, 0 even rows only, 1 odd rows only
  int16_t colourUsed;
  int16_t blackPhase;
  // Decided before composition: head rows above these are finished once the
  // pass is composed (plane 3 has its own), and plane 3's last head row.
  int32_t releaseRows;
  int32_t blackReleaseRows;
  int32_t blackLastRow;
};

// Paper feed due before a pass, in feed units; `first` when it is the page's
// first feed command.
struct DueFeed {
  int32_t units;
  bool first;
};

struct PassBuffers {
  uint8_t* handles[kBufferHandles];
};

// Head slot that prints plane p in a pass of the given kind, or -1 when the
// pass does not print the plane.
inline int slotForPlane(uint32_t kind, int plane) {
  if (kind == kKindUpperSlots) return plane < 3 ? plane + 4 : -1;
  return plane;
}

}  // namespace inkweave
