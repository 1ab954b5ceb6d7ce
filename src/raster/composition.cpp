#include "raster/composition.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "accounting/dot_counters.h"
#include "accounting/ink_estimate.h"
#include "commands/pass_commands.h"
#include "config/mode_traits.h"
#include "interface/context.h"
#include "interface/memory.h"
#include "raster/band_store_access.h"
#include "raster/mask_tables.h"
#include "raster/pass_masks.h"
#include "raster/row_composer.h"
#include "raster/zero_scan.h"

namespace inkweave {
namespace {

// The pass buffer's rows of one parity are gathered eight at a time before
// they are written: the buffer holds, for each 16-column unit, the unit's
// two bytes of every row of the parity side by side, so that eight rows
// written together fill 16 adjacent bytes of each unit instead of 2.
constexpr int kStagedRows = kInterleavedRows;
// Stored bytes of a row at most: 6144 pixels of four bits.
constexpr int32_t kStoredRowBytes = kStoredRowPixels / 2;
// Output positions of a buffer row: every unit of a pass buffer.
constexpr int32_t kBufferUnits = kPassBufferColumns / 16;
// Units of a column block of the raster.
constexpr int32_t kBlockUnits = kBufferUnits / kPassBufferBlocks;

// Eight consecutive rows of one parity buffer, each as a line of output
// positions (position p is byte p % 2 of unit p / 2).
struct StagedRows {
  uint8_t lines[kStagedRows][2 * kBufferUnits];
  int32_t lowUnit[kStagedRows];   // units [lowUnit, highUnit) of a line hold its bytes
  int32_t highUnit[kStagedRows];  // lowUnit == highUnit: the row has nothing
  int32_t low;                    // units of all the rows together
  int32_t high;
};

void clearStage(StagedRows& stage) {
  for (int j = 0; j < kStagedRows; ++j) {
    stage.lowUnit[j] = 0;
    stage.highUnit[j] = 0;
  }
  stage.low = kBufferUnits;
  stage.high = 0;
}

// Writes the staged rows to row indices [firstRow, firstRow + 8) of the
// buffer: the 16 bytes of each unit that any of them touches, zero where a
// row has nothing.
void flushStage(StagedRows& stage, const RowKernels& kernels, uint8_t* buffer, int32_t stride, int32_t firstRow) {
  if (stage.low >= stage.high) return;
  for (int j = 0; j < kStagedRows; ++j) {
    uint8_t* line = stage.lines[j];
    if (stage.lowUnit[j] >= stage.highUnit[j]) {
      std::memset(line + 2 * stage.low, 0, static_cast<size_t>(2 * (stage.high - stage.low)));
      continue;
    }
    if (stage.low < stage.lowUnit[j])
      std::memset(line + 2 * stage.low, 0, static_cast<size_t>(2 * (stage.lowUnit[j] - stage.low)));
    if (stage.highUnit[j] < stage.high)
      std::memset(line + 2 * stage.highUnit[j], 0, static_cast<size_t>(2 * (stage.high - stage.highUnit[j])));
  }
  const uint8_t* lines[kStagedRows];
  for (int j = 0; j < kStagedRows; ++j) lines[j] = stage.lines[j];
  kernels.interleave(lines, stage.low, stage.high, buffer + stage.low * stride + 2 * firstRow, stride);
  clearStage(stage);
}

// Groups of eight row indices in a parity buffer of the highest pass: the
// buffer holds 16 bytes of each unit for each group.
constexpr int32_t kMaxRowGroups = 320 / 16;

// The units each group of a parity buffer was written in by flushStage:
// [low, high), empty when low >= high.
struct WrittenUnits {
  int32_t low[kMaxRowGroups];
  int32_t high[kMaxRowGroups];
};

void clearWritten(WrittenUnits& written) {
  for (int32_t g = 0; g < kMaxRowGroups; ++g) {
    written.low[g] = kBufferUnits;
    written.high[g] = 0;
  }
}

// Clears the bytes of a parity buffer of `groups` groups that flushStage
// did not write, so that the buffer reads as if it had been zero-filled
// before the composition: whole units where no group was written (one
// stretch each side), else each group's 16 bytes of the unit.
void clearUnwritten(uint8_t* buffer, int32_t stride, int32_t groups, int32_t units, const WrittenUnits& written) {
  int32_t low = units;  // units some group was written in
  int32_t high = 0;
  for (int32_t g = 0; g < groups; ++g) {
    if (written.low[g] >= written.high[g]) continue;
    low = std::min(low, written.low[g]);
    high = std::max(high, written.high[g]);
  }
  high = std::min(high, units);
  if (low >= high) {
    std::memset(buffer, 0, static_cast<size_t>(units) * static_cast<size_t>(stride));
    return;
  }
  std::memset(buffer, 0, static_cast<size_t>(low) * static_cast<size_t>(stride));
  std::memset(buffer + static_cast<ptrdiff_t>(high) * stride, 0,
              static_cast<size_t>(units - high) * static_cast<size_t>(stride));
  for (int32_t g = 0; g < groups; ++g) {
    const bool empty = written.low[g] >= written.high[g];
    const int32_t from = empty ? high : std::min(written.low[g], high);
    const int32_t to = empty ? high : std::min(written.high[g], high);
    uint8_t* const piece = buffer + 16 * g;
    for (int32_t u = low; u < from; ++u) std::memset(piece + static_cast<ptrdiff_t>(u) * stride, 0, 16);
    for (int32_t u = to; u < high; ++u) std::memset(piece + static_cast<ptrdiff_t>(u) * stride, 0, 16);
  }
}

// What a row composer needs besides the row itself.
struct RowJob {
  OutputContext* ctx;
  int32_t unitBase;       // output unit of stored byte 0 (forward) or past it (reverse)
  int32_t band;           // band of the dot counters: (context position + head row) / 112
  int32_t absoluteRow;    // the plan's position + head row, for the ink estimate
  int slot;
  uint8_t flags;
  int bits;
  bool reverse;
  RowKernel kernel;
  BitCounter countBits;
  const PassMaskLane* lane;  // null: one-bit rows printed without masks
};

// The counting a slot's bytes take part in: the duty and band counters read
// only the black slot, the ink estimate only the others.
uint8_t countingFlagsFor(uint8_t flags, int slot) {
  return static_cast<uint8_t>(slot == 3 ? flags & (kCountDuty | kCountBands) : flags & kCountOutside);
}

inline uint64_t reversedBytes(uint64_t word) {
#if defined(__GNUC__)
  return __builtin_bswap64(word);
#else
  uint64_t reversed = 0;
  for (int i = 0; i < 8; ++i) reversed = (reversed << 8) | ((word >> (8 * i)) & 0xFF);
  return reversed;
#endif
}

// Copies `n` bytes to `to` in reverse order: from[0] to to[n - 1]. With
// SSE2 sixteen bytes a step: the words of each half in reverse order, the
// halves swapped, the bytes of each word swapped.
void copyReversed(uint8_t* to, const uint8_t* from, int32_t n) {
  int32_t j = 0;
#if defined(__SSE2__)
  for (; j + 16 <= n; j += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
    bytes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0x1B), 0x1B);
    bytes = _mm_shuffle_epi32(bytes, 0x4E);
    bytes = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - j - 16), bytes);
  }
#endif
  for (; j + 8 <= n; j += 8) {
    uint64_t word;
    std::memcpy(&word, from + j, sizeof word);
    word = reversedBytes(word);
    std::memcpy(to + n - j - 8, &word, sizeof word);
  }
  for (; j < n; ++j) to[n - 1 - j] = from[j];
}

// The black counters: the dots of each 160-pixel column block (20 output
// bytes, whatever the depth) added once per block.
void countBlockDots(const RowJob& job, const uint8_t* out, int32_t n, int32_t firstOutput) {
  int32_t dots[kRowDotBlocks];
  const int32_t blocks = job.countBits(out, n, firstOutput, dots);
  addPassDots(*job.ctx, dots, blocks, firstOutput / kDotBlockBytes, job.band, job.slot, job.flags);
}

// By output byte, the dots of each of its fields (the pixels of one stored
// byte), one count a byte: in the order of the fields (rising) and in the
// reverse order (falling); for one, two and four bits per pixel.
struct FieldDots {
  std::array<uint32_t, 256> rising;
  std::array<uint32_t, 256> falling;
};

constexpr FieldDots makeFieldDots(int bits) {
  const int ppb = 8 / bits;
  FieldDots table{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (int w = 0; w < bits; ++w) {
      const uint32_t field = (b >> (8 - ppb * (w + 1))) & ((1u << ppb) - 1);
      const auto dots = static_cast<uint32_t>(std::popcount(field));
      table.rising[b] |= dots << (8 * w);
      table.falling[b] |= dots << (8 * (bits - 1 - w));
    }
  }
  return table;
}
constexpr FieldDots kFieldDots[3] = {makeFieldDots(1), makeFieldDots(2), makeFieldDots(4)};

// The fields' counts of `count` whole output bytes from `byte` on, a byte
// up (step 1) or down (step -1) each time, `bits` counts a byte, to `to`;
// returns the end. Locals only, so that the loop keeps its cursors in
// registers.
uint8_t* wholeBytes(const std::array<uint32_t, 256>& table, const uint8_t* byte, ptrdiff_t step, int32_t count,
                    int bits, uint8_t* to) {
  for (int32_t k = 0; k < count; ++k, byte += step, to += bits) std::memcpy(to, &table[*byte], 4);
  return to;
}

}  // namespace

int32_t gatherOutsideDots(const uint8_t* out, int32_t first, int32_t count, int bits, bool reverse, PaperColumns paper,
                          uint8_t* dots) {
  const int ppb = 8 / bits;
  const int32_t firstOutput = first / bits;
  const int32_t columnShift = reverse ? ppb - 1 : 0;
  // The dots of the bytes beside the paper, in the head's order. Stored
  // byte k is field k % bits (from the high end) of output byte k / bits;
  // whole output bytes give all their fields' counts in one store.
  int32_t n = 0;
  const uint32_t fieldMask = (1u << ppb) - 1;
  const FieldDots& fields = kFieldDots[bits == 1 ? 0 : bits == 2 ? 1 : 2];
  auto visitRising = [&](int32_t from, int32_t to) {  // t = from .. to - 1
    if (from >= to) return;
    int32_t k = first + from;
    int within = k % bits;
    const uint8_t* byte = out + (k / bits - firstOutput);
    int32_t t = from;
    for (; t < to && within != 0; ++t) {
      dots[n++] = popcountTable[(*byte >> (8 - ppb * (within + 1))) & fieldMask];
      if (++within == bits) {
        within = 0;
        ++byte;
      }
    }
    const int32_t whole = (to - t) / bits;
    n = static_cast<int32_t>(wholeBytes(fields.rising, byte, 1, whole, bits, dots + n) - dots);
    byte += whole;
    t += whole * bits;
    for (; t < to; ++t, ++within) dots[n++] = popcountTable[(*byte >> (8 - ppb * (within + 1))) & fieldMask];
  };
  auto visitFalling = [&](int32_t from, int32_t to) {  // t = from .. to + 1
    if (from <= to) return;
    int32_t k = first + from;
    int within = k % bits;
    const uint8_t* byte = out + (k / bits - firstOutput);
    int32_t t = from;
    for (; t > to && within != bits - 1; --t) {
      dots[n++] = popcountTable[(*byte >> (8 - ppb * (within + 1))) & fieldMask];
      if (--within < 0) {
        within = bits - 1;
        --byte;
      }
    }
    const int32_t whole = (t - to) / bits;
    n = static_cast<int32_t>(wholeBytes(fields.falling, byte, -1, whole, bits, dots + n) - dots);
    byte -= whole;
    t -= whole * bits;
    for (; t > to; --t, --within) dots[n++] = popcountTable[(*byte >> (8 - ppb * (within + 1))) & fieldMask];
  };
  // Stored byte t's column rises with t: the bytes inside the paper are one
  // stretch, passed over in one step.
  auto floorDiv = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  if (paper.left > paper.right) {  // a row above or below the paper: every byte
    if (!reverse) {
      visitRising(0, count);
    } else {
      visitFalling(count - 1, -1);
    }
  } else if (!reverse) {
    // Bytes left of the paper: column(t) < left.
    const int32_t leftEnd = std::clamp(floorDiv(paper.left - columnShift - 1, ppb) + 1 - first, 0, count);
    visitRising(0, leftEnd);
    if (leftEnd < count) visitRising(std::max(leftEnd, floorDiv(paper.right - columnShift, ppb) + 1 - first), count);
  } else {
    // Bytes right of the paper: column(t) > right.
    const int32_t rightEnd = std::clamp(floorDiv(paper.right - columnShift, ppb) - first, -1, count - 1);
    visitFalling(count - 1, rightEnd);
    if (rightEnd >= 0) visitFalling(std::min(rightEnd, -floorDiv(columnShift - paper.left, ppb) - 1 - first), -1);
  }
  return n;
}


namespace {

// The ink estimate: every stored byte's dots outside the paper in the order
// the head meets them (gatherOutsideDots), added one after the other.
void countOutsideDots(const RowJob& job, const uint8_t* out, const LineSlot& line) {
  uint8_t dots[kStoredRowBytes + 4];
  const int32_t n = gatherOutsideDots(out, line.firstByte, line.byteCount, job.bits, job.reverse,
                                      paperColumnsOf(*job.ctx, job.absoluteRow), dots);
  addOutsideDotRun(*job.ctx, dots, n, job.slot);
}

// Places the dots of one stored row in its staged line: its output bytes
// made by the kernel (straight into the line when the sweep runs forward,
// reversed into it otherwise), with a 0 beside them where they fill a unit
// only in part; then counts them. Returns 1 when any stored byte was not 0.
int16_t composeRow(const RowJob& job, const uint8_t* row, const LineSlot& line, uint8_t* scratch, StagedRows& stage,
                   int j) {
  if (!anyByteSet(row, line.byteCount)) return 0;
  const StoredRow stored{row, line.firstByte, line.byteCount, line.maskOffset};
  const int32_t firstOutput = line.firstByte / job.bits;
  // Output byte index of the row's first output byte: forward the unit base
  // counts up from stored byte 0; reverse it is the position past it.
  const int32_t unitOutput = job.unitBase / job.bits;
  uint8_t* const staged = stage.lines[j];
  const uint8_t* out;
  int32_t low;
  int32_t n;
  if (!job.reverse) {
    low = unitOutput + firstOutput;
    n = job.kernel(stored, job.lane, staged + low);
    out = staged + low;
  } else {
    n = job.kernel(stored, job.lane, scratch);
    low = unitOutput - firstOutput - n;
    copyReversed(staged + low, scratch, n);
    out = scratch;
  }
  const int32_t high = low + n;  // positions [low, high)
  if (low % 2 != 0) staged[low - 1] = 0;
  if (high % 2 != 0) staged[high] = 0;
  stage.lowUnit[j] = low / 2;
  stage.highUnit[j] = (high + 1) / 2;
  stage.low = std::min(stage.low, stage.lowUnit[j]);
  stage.high = std::max(stage.high, stage.highUnit[j]);
  if ((job.flags & (kCountDuty | kCountBands)) != 0) countBlockDots(job, out, n, firstOutput);
  if ((job.flags & kCountOutside) != 0) countOutsideDots(job, out, line);
  return 1;
}

// Output units of the pass's byte order by depth: stored byte k's first unit.
int32_t unitBaseFor(const PassPlan& plan, int32_t shift, int bits, int32_t direction) {
  const int32_t unitPixels = 8 / bits;
  return direction == 0 ? (shift - plan.xStart) / unitPixels : (plan.xEnd - shift) / unitPixels;
}

}  // namespace

int16_t columnOffset(const OutputContext& ctx, int slot, int parity, int32_t direction) {
  const int32_t v = ctx.job.headColumnOffset[slot][parity][direction];
  int32_t w = v / 4;
  if (direction != 0) w += 1;
  w = (w / 8) * 8;
  if (ctx.job.qualityIndex != 0) w *= 2;
  return static_cast<int16_t>(w);
}

void composePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers) {
  // The scheduler has decided the rows and their release (decideReleaseRows).
  uint8_t flags = 0;
  if (ctx.page.dotCountEnabled != 0) flags |= kCountBands;
  if (ctx.page.blackDutyCheck != 0 && plan.height == 320) {
    clearPassBlockDots(ctx);
    flags |= kCountDuty;
  }
  if (ctx.job.borderless == 1) flags |= kCountOutside;

  const int16_t pc = ctx.page.passCount;
  const OneBitPass oneBit = oneBitPass(ctx.page.printMode, pc, plan.passPhase);
  const RowKernels& kernels = *ctx.job.rowKernels;
  const bool reverse = ctx.head.direction != 0;
  PassMaskArrays arrays;
  PassMaskLane lane;
  uint8_t scratch[kRowOutputBytes];
  StagedRows stages[2];
  WrittenUnits written[2];
  const int32_t stride = 2 * (plan.height / 2);
  // The pass buffers come uncleared (allocatePassBuffers): a unit's 16 bytes
  // of a group that the composition does not write are cleared after it, in
  // the units the raster reads.
  const int32_t groups = std::min(plan.height / 16, kMaxRowGroups);
  // The units the raster reads: the pass's column blocks, in the direction
  // of either sweep (a dense pass may go out as two).
  const int32_t readUnits = std::min<int32_t>(
      kBufferUnits, kBlockUnits * std::max(passBlockCount(plan, ctx, 0), passBlockCount(plan, ctx, 1)));
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int slot = slotForPlane(plan.kind, plane);
    if (slot < 0 || ctx.page.planeBits[plane] == 0 || plan.slotUsed[slot] == 0) continue;
    const int bits = ctx.page.planeBits[plane];
    const uint8_t slotFlags = countingFlagsFor(flags, slot);
    buildPassMasks(arrays, ctx.page.printMode, slot, plan.kind, plan.passPhase);
    // Multi-bit planes always print through the arrays; one-bit planes
    // through the one-bit rule in masked passes.
    const PassMaskLane* rowLane = nullptr;
    RowKernel kernel = kernels.oneBit;
    if (bits != 1) {
      prepareLevelSets(lane, arrays);
      rowLane = &lane;
      kernel = bits == 2 ? kernels.twoBit : kernels.fourBit;
    } else if (plan.useMasks != 0) {
      prepareHitBits(lane, oneBit);
      rowLane = &lane;
    }
    uint8_t* parityBuffers[2] = {lockBlock(buffers.handles[2 * slot]), lockBlock(buffers.handles[2 * slot + 1])};
    plan.slotUsed[slot] = 0;

    const int32_t lastRow = plane == 3 ? plan.blackLastRow : plan.lastRow;
    const int32_t limit = plane == 3 ? plan.blackReleaseRows : plan.releaseRows;

    // Head rows 2 * i and 2 * i + 1 go to row index i of their parities'
    // buffers; sixteen head rows fill eight row indices of both.
    constexpr int32_t kGroupRows = 2 * kStagedRows;
    clearStage(stages[0]);
    clearStage(stages[1]);
    clearWritten(written[0]);
    clearWritten(written[1]);
    // Rows past the pass's height would land in the next unit's bytes, which
    // the tracking by group does not follow: such a plane's buffers are
    // cleared whole first.
    const bool clearFirst = lastRow >= groups * kGroupRows;
    if (clearFirst) {
      const auto bytes = static_cast<size_t>(plan.height / 16) * static_cast<size_t>(kPassBufferColumns);
      for (uint8_t* buffer : parityBuffers) std::memset(buffer, 0, bytes);
    }
    const int32_t firstRow = std::max<int32_t>(plan.firstRow, 0);
    for (int32_t group = firstRow - firstRow % kGroupRows; group <= lastRow; group += kGroupRows) {
      const int32_t groupEnd = std::min(group + kGroupRows - 1, lastRow);
      for (int32_t r = std::max(group, firstRow); r <= groupEnd; ++r) {
        const int32_t absoluteRow = r + plan.position;
        if (absoluteRow < 0) continue;
        const int32_t ringRow = ringRowOf(ctx, absoluteRow, plane);
        LineSlot& line = lineSlotFor(ctx, ringRow, plane);
        if (line.byteCount == 0) continue;
        const uint8_t* row = rowAddress(ctx, ringRow, plane);
        const int parity = slot < 4 ? static_cast<int>(r % 2) : static_cast<int>((r + 1) % 2);
        const int32_t shift = columnOffset(ctx, slot, static_cast<int>(r % 2), ctx.head.direction);
        const RowJob job{&ctx,
                         unitBaseFor(plan, shift, bits, ctx.head.direction),
                         (ctx.head.position + r) / 112,
                         absoluteRow,
                         slot,
                         slotFlags,
                         bits,
                         reverse,
                         kernel,
                         kernels.countBits,
                         rowLane};
        if (composeRow(job, row, line, scratch, stages[parity], static_cast<int>((r - group) / 2)) != 0) {
          plan.slotUsed[slot] = 1;
          if (slot != 3) plan.colourUsed = 1;
        }
        unlockBlock(slotGroupFor(ctx, ringRow, plane).buffer);
        if (r < limit) {
          line.byteCount = 0;
          line.firstByte = 0;
        }
      }
      for (int parity = 0; parity < 2; ++parity) {
        const int32_t g = group / kGroupRows;
        if (g < groups) {
          written[parity].low[g] = stages[parity].low;
          written[parity].high[g] = stages[parity].high;
        }
        flushStage(stages[parity], kernels, parityBuffers[parity], stride, group / 2);
      }
    }
    // Only the buffers of a slot with data are read; the others are left
    // as they came.
    if (plan.slotUsed[slot] != 0 && !clearFirst) {
      for (int parity = 0; parity < 2; ++parity)
        clearUnwritten(parityBuffers[parity], stride, groups, readUnits, written[parity]);
    }
    unlockBlock(parityBuffers[0]);
    unlockBlock(parityBuffers[1]);
  }
}

}  // namespace inkweave
