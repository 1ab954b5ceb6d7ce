// Row composition kernels: one stored row of a plane turned into the output
// bytes of a pass through the pass's mask lane, whole words at a time.
//
// A stored row of `Bits` bits per pixel holds 8 / Bits pixels per byte; a
// pass prints each pixel as one bit, so `Bits` stored bytes make one output
// byte. Output byte m of a row holds stored bytes Bits * m to Bits * m +
// Bits - 1 (their index k counted in the full-width line, as firstByte is),
// pixel 0 of the first in bit 7.
//
// The mask lane holds, for every position of the random table (and past its
// end, where the positions wrap around), what the pass prints there:
//   levelSets  for two- and four-bit pixels: bit v - 1 set when the pass
//              prints a pixel of level v (1 to 8) with that position's
//              random value;
//   hitBits    for one-bit pixels: bit set when the pass prints a set pixel
//              with that random value, eight positions a byte, the first in
//              bit 7.
// Pixel i of a stored row (counted from its first stored byte) has the
// random value at position maskOffset + i.
#pragma once

#include <cstdint>

#include "raster/mask_tables.h"
#include "raster/pass_masks.h"
#include "raster/width_doubling.h"

namespace inkweave {

inline constexpr int32_t kStoredRowPixels = 6144;
// Positions of a lane: every maskOffset below the table size plus a whole
// row, and room for the widest load past the last pixel.
inline constexpr int32_t kLanePositions = kRandomTableSize + kStoredRowPixels + 64;
// Output bytes of one row at most: a full row, and one more when it does not
// start on an output byte.
inline constexpr int32_t kRowOutputBytes = kStoredRowPixels / 8 + 1;

// A pass's lane, made where a composition needs it (on the stack: nothing
// of it outlives the pass). Each half is filled on first use and the level
// sets again only when a slot's arrays differ from the last ones.
struct PassMaskLane {
  alignas(16) uint8_t levelSets[kLanePositions];
  alignas(16) uint8_t hitBits[kLanePositions / 8 + 16];
  uint8_t setOfRandom[kRandomValues];  // the level set of each random value, as levelSets holds it
  bool levelSetsFilled = false;
  bool hitBitsFilled = false;
};

// Makes levelSets hold the sets of the arrays (levels 1 to 8).
void prepareLevelSets(PassMaskLane& lane, const PassMaskArrays& arrays);
// Makes hitBits hold the one-bit rule of the pass (the same for every slot).
void prepareHitBits(PassMaskLane& lane, OneBitPass pass);

// One stored row as the kernels take it.
struct StoredRow {
  const uint8_t* bytes;
  int32_t firstByte;   // index k of bytes[0] in the full-width line
  int32_t byteCount;   // at least 1
  uint32_t maskOffset;  // any value; taken modulo the table size
};

// Writes output bytes m = firstByte / Bits to (firstByte + byteCount - 1) /
// Bits of the row to out[0], out[1], ...; returns their number. A null lane
// prints every set one-bit pixel (a pass without masks). Bytes of the first
// and last output byte outside the row are taken as 0.
using RowKernel = int32_t (*)(const StoredRow& row, const PassMaskLane* lane, uint8_t* out);

// Writes units [lowUnit, highUnit) of eight rows' lines (line j's unit u is
// its bytes 2u and 2u + 1) to a pass buffer, where unit u's bytes of the
// eight rows lie side by side: row j's at to + (u - lowUnit) * stride + 2j.
using RowInterleaver = void (*)(const uint8_t* const* lines, int32_t lowUnit, int32_t highUnit, uint8_t* to,
                                int32_t stride);
inline constexpr int kInterleavedRows = 8;

// The dot counters' column blocks: 20 output bytes each, whatever the depth.
inline constexpr int32_t kDotBlockBytes = 20;
// Blocks a row's output bytes reach at most.
inline constexpr int32_t kRowDotBlocks = kRowOutputBytes / kDotBlockBytes + 2;

// The set bits of bytes[0 .. count) by dot block, where bytes[0] is output
// byte `first` (>= 0): dots[k] those of the k-th block the bytes reach
// (block first / kDotBlockBytes + k); returns the number of blocks.
using BitCounter = int32_t (*)(const uint8_t* bytes, int32_t count, int32_t first, int32_t* dots);

// The kernels of one instruction set: a row kernel by depth, the
// interleaver, the width doubler of line intake and the bit counter.
struct RowKernels {
  RowKernel oneBit;
  RowKernel twoBit;
  RowKernel fourBit;
  RowInterleaver interleave;
  WidthDoubler doubleWidth;  // the stored rows of the width-doubling modes
  BitCounter countBits;      // the dot counters' blocks of a row
  const char* name;
};

// Portable kernels, whole 64-bit words at a time.
const RowKernels& portableRowKernels();
// The fastest kernels this processor runs (checked at run time); the
// portable ones where there is nothing faster.
const RowKernels& bestRowKernels();
// Kernels with SSSE3 (and SSE2), or with AVX2; null where the build or the
// processor has none.
const RowKernels* ssse3RowKernels();
const RowKernels* avx2RowKernels();

}  // namespace inkweave
