#include "raster/composition.h"

#include "accounting/dot_counters.h"
#include "accounting/ink_estimate.h"
#include "config/mode_traits.h"
#include "interface/context.h"
#include "interface/memory.h"
#include "raster/band_store_access.h"
#include "raster/mask_tables.h"
#include "raster/pass_masks.h"

namespace inkweave {
namespace {

// What a row composer needs besides the row itself.
struct RowJob {
  OutputContext* ctx;
  const PassPlan* plan;
  uint8_t* buffer;        // pass buffer of the row's parity
  int32_t stride;         // bytes per 16-column unit
  int32_t rowOffset;      // 2 * (head row / 2)
  int32_t unitBase;       // output unit of stored byte 0 (forward) or past it (reverse)
  int32_t band;           // band of the dot counters: (context position + head row) / 112
  int32_t absoluteRow;    // the plan's position + head row, for the ink estimate
  int slot;
  uint8_t flags;
  const PassMaskArrays* arrays;
  OneBitPass oneBit;
};

inline void countDots(const RowJob& job, int32_t dots, int32_t byteIndex, int bits, int32_t column) {
  if (dots == 0) return;
  OutputContext& ctx = *job.ctx;
  if ((job.flags & (kCountDuty | kCountBands)) != 0)
    addPassDots(ctx, dots, byteIndex / (20 * bits), job.band, job.slot, job.flags);
  if ((job.flags & kCountOutside) != 0) addOutsideDots(ctx, dots, column, job.absoluteRow, job.slot);
}

// The counting a slot's bytes take part in: the duty and band counters read
// only the black slot, the ink estimate only the others.
uint8_t countingFlagsFor(uint8_t flags, int slot) {
  return static_cast<uint8_t>(slot == 3 ? flags & (kCountDuty | kCountBands) : flags & kCountOutside);
}

// Places the dots of one stored row. `Bits` is the row's depth, `Reverse`
// the direction. Returns 1 when any stored byte was not 0.
// Places the dots of one stored row. `Bits` is the row's depth, `Reverse`
// the direction. Returns 1 when any stored byte was not 0. Pixels of
// consecutive stored bytes that share an output byte are gathered in a
// register and written once.
template <int Bits, bool Reverse>
int16_t composeRow(const RowJob& job, const uint8_t* row, const LineSlot& line) {
  constexpr int ppb = 8 / Bits;
  constexpr int bytesPerOutput = Bits;            // stored bytes sharing one output byte
  constexpr int patternBits = 8 / bytesPerOutput;  // output bits of one stored byte
  const int32_t first = line.firstByte;
  const int32_t count = line.byteCount;
  const bool masked = job.plan->useMasks != 0;
  // Random values straight from the table unless the row runs past its end.
  const bool wraps = line.maskOffset + ppb * count > kRandomTableSize;
  const uint8_t* randomRow = randomTable.data() + line.maskOffset;
  uint8_t scratch[8];
  // Locals, so that the byte stores below do not make the compiler reload
  // them through the job.
  uint8_t* const buffer = job.buffer;
  const int32_t stride = job.stride;
  const int32_t rowOffset = job.rowOffset;
  const PassMaskArrays& arrays = *job.arrays;
  const bool counting = job.flags != 0;
  auto flush = [&](uint32_t n, uint32_t bits) {
    buffer[static_cast<int32_t>(n >> 1) * stride + rowOffset + static_cast<int32_t>(n & 1)] |=
        static_cast<uint8_t>(bits);
  };
  int16_t hadData = 0;
  uint32_t pendingIndex = UINT32_MAX;
  uint32_t pending = 0;
  for (int32_t step = 0; step < count; ++step) {
    const int32_t t = Reverse ? count - 1 - step : step;  // walking order
    const uint8_t b = row[t];
    if (b == 0) continue;
    hadData = 1;
    const int32_t k = first + t;
    // Output unit of the byte; never negative, as the pass extent encloses it.
    const auto u = static_cast<uint32_t>(Reverse ? job.unitBase - k - 1 : job.unitBase + k);
    const uint8_t* randomValues = nullptr;
    if (masked) randomValues = wraps ? maskRandomValues(line.maskOffset, ppb, t, scratch) : randomRow + ppb * t;
    int32_t dots = 0;
    uint32_t pattern;
    if constexpr (Bits == 1) {
      if (masked) {
        pattern = maskBits1(randomValues, b, job.oneBit.passCount, job.oneBit.passIndex, dots);
      } else {
        pattern = b;
        if (counting) dots = popcountTable[b];
      }
    } else if constexpr (Bits == 2) {
      pattern = maskBits2(randomValues, b, arrays, dots);
    } else {
      pattern = maskBits4(randomValues, b, arrays, dots);
    }
    const uint32_t n = u / bytesPerOutput;
    const uint32_t within = Reverse ? bytesPerOutput - 1 - u % bytesPerOutput : u % bytesPerOutput;
    if (n != pendingIndex) {
      if (pendingIndex != UINT32_MAX) flush(pendingIndex, pending);
      pendingIndex = n;
      pending = 0;
    }
    pending |= pattern << (8 - patternBits * (within + 1));
    if (counting) countDots(job, dots, k, Bits, Reverse ? ppb * k + ppb - 1 : ppb * k);
  }
  if (pendingIndex != UINT32_MAX) flush(pendingIndex, pending);
  return hadData;
}

using RowComposer = int16_t (*)(const RowJob&, const uint8_t*, const LineSlot&);

// Row composers by 2 * bits per pixel + direction; 0, 1, 6 and 7 are empty.
constexpr RowComposer rowComposers[10] = {
    nullptr,           nullptr,           composeRow<1, false>, composeRow<1, true>, composeRow<2, false>,
    composeRow<2, true>, nullptr,         nullptr,              composeRow<4, false>, composeRow<4, true>,
};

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
  PassMaskArrays arrays;
  const int32_t stride = 2 * (plan.height / 2);
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int slot = slotForPlane(plan.kind, plane);
    if (slot < 0 || ctx.page.planeBits[plane] == 0 || plan.slotUsed[slot] == 0) continue;
    const int bits = ctx.page.planeBits[plane];
    const uint8_t slotFlags = countingFlagsFor(flags, slot);
    const RowComposer composer = rowComposers[2 * bits + ctx.head.direction];
    buildPassMasks(arrays, ctx.page.printMode, slot, plan.kind, plan.passPhase);
    uint8_t* parityBuffers[2] = {lockBlock(buffers.handles[2 * slot]), lockBlock(buffers.handles[2 * slot + 1])};
    plan.slotUsed[slot] = 0;

    const int32_t lastRow = plane == 3 ? plan.blackLastRow : plan.lastRow;
    const int32_t limit = plane == 3 ? plan.blackReleaseRows : plan.releaseRows;

    for (int32_t r = plan.firstRow; r <= lastRow; ++r) {
      const int32_t absoluteRow = r + plan.position;
      if (r < 0 || absoluteRow < 0) continue;
      const int32_t ringRow = ringRowOf(ctx, absoluteRow, plane);
      LineSlot& line = lineSlotFor(ctx, ringRow, plane);
      if (line.byteCount == 0) continue;
      const uint8_t* row = rowAddress(ctx, ringRow, plane);
      const int parity = slot < 4 ? static_cast<int>(r % 2) : static_cast<int>((r + 1) % 2);
      const int32_t shift = columnOffset(ctx, slot, static_cast<int>(r % 2), ctx.head.direction);
      const RowJob job{&ctx,
                       &plan,
                       parityBuffers[parity],
                       stride,
                       2 * (r / 2),
                       unitBaseFor(plan, shift, bits, ctx.head.direction),
                       (ctx.head.position + r) / 112,
                       absoluteRow,
                       slot,
                       slotFlags,
                       &arrays,
                       oneBit};
      if (composer(job, row, line) != 0) {
        plan.slotUsed[slot] = 1;
        if (slot != 3) plan.colourUsed = 1;
      }
      unlockBlock(slotGroupFor(ctx, ringRow, plane).buffer);
      if (r < limit) {
        line.byteCount = 0;
        line.firstByte = 0;
      }
    }
    unlockBlock(parityBuffers[0]);
    unlockBlock(parityBuffers[1]);
  }
}

}  // namespace inkweave
