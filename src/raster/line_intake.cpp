#include "raster/line_intake.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interface/context.h"
#include "interface/memory.h"
#include "raster/band_store_access.h"
#include "raster/row_composer.h"
#include "raster/zero_scan.h"

namespace inkweave {
namespace {

constexpr int32_t kMaxRow = 1048575;
constexpr int32_t kRowPixels = 6144;

// Bits of the rightmost pixel of a byte, by bits per pixel.
constexpr uint8_t lastPixelMask(int bits) { return static_cast<uint8_t>((1 << bits) - 1); }

// Pixel k (not negative) of a run; ppb, the pixels per byte, is a power of
// two, so that no division is needed.
inline int pixelAt(const uint8_t* data, int bits, int ppb, int32_t k) {
  const auto index = static_cast<uint32_t>(k);
  const auto perByte = static_cast<uint32_t>(ppb);
  const int shift = 8 - bits * (static_cast<int>(index & (perByte - 1)) + 1);
  return (data[index >> std::countr_zero(perByte)] >> shift) & lastPixelMask(bits);
}

}  // namespace

// Finds the first and last non-blank pixels of pixels [s, s + n). Whole zero
// bytes are skipped eight at a time; only the bytes at the ends are tested
// pixel by pixel, and no byte outside pixels s to s + n - 1 is read.
int16_t trimPixels(const uint8_t* data, int bits, int32_t& first, int32_t& count) {
  if (data == nullptr || bits <= 0 || 8 % bits != 0) return -1;
  const int32_t s = first;
  const int32_t n = count;
  if (s < 0 || n < 0 || s + n > 32767) return -1;
  if (n == 0) return 0;
  const int ppb = 8 / bits;
  const int32_t end = s + n;

  // The first: pixels up to a byte boundary, whole bytes, pixels of the
  // byte the run ends in.
  int32_t f = -1;
  int32_t k = s;
  for (; k < end && (k & (ppb - 1)) != 0; ++k)
    if (pixelAt(data, bits, ppb, k) != 0) {
      f = k;
      break;
    }
  if (f < 0) {
    const int32_t wholeEnd = end / ppb;
    if (k < end) {
      const int32_t byte = firstSetByte(data, k / ppb, wholeEnd);
      k = byte * ppb;
    }
    for (; k < end; ++k)
      if (pixelAt(data, bits, ppb, k) != 0) {
        f = k;
        break;
      }
  }
  if (f < 0) {
    count = 0;
    return 0;
  }

  // The last, from the end down to f, which is not blank.
  int32_t l = end - 1;
  int32_t wholeEnd = end / ppb;
  if (end % ppb != 0) {
    const int32_t lowest = std::max(f, wholeEnd * ppb);
    for (; l >= lowest; --l)
      if (pixelAt(data, bits, ppb, l) != 0) {
        first = f;
        count = l - f + 1;
        return 0;
      }
  }
  l = (lastSetByte(data, f / ppb, wholeEnd) + 1) * ppb - 1;
  while (pixelAt(data, bits, ppb, l) == 0) --l;
  first = f;
  count = l - f + 1;
  return 0;
}

// Trims a run to its stored bytes: the lead byte holding the first non-blank
// pixel, the inner bytes, and a tail byte when the run ends inside a byte.
int16_t trimToBytes(const uint8_t* data, int bits, int32_t& first, int32_t& count, uint8_t& lead,
                    uint8_t& tail) {
  lead = 0;
  tail = 0;
  if (trimPixels(data, bits, first, count) != 0) return -1;
  if (count == 0) {
    first = 0;
    return 0;
  }
  const int ppb = 8 / bits;
  const int32_t f = first;
  const int32_t fb = f / ppb;
  const int32_t eb = (f + count) / ppb;
  int32_t inner = eb - fb - 1;
  lead = data[fb];
  if (f % ppb != 0) lead = static_cast<uint8_t>(lead & (0xFF >> (bits * (f % ppb))));
  if ((f + count) % ppb != 0)
    tail = static_cast<uint8_t>(data[eb] & ((0xFF << (8 - bits * ((f + count) % ppb))) & 0xFF));
  if (inner < 0) {
    inner = 0;
    lead = static_cast<uint8_t>(lead & tail);
    tail = 0;
  }
  first = fb;
  count = inner;
  return 0;
}

void startLineIntake(OutputContext& ctx) {
  ctx.intake.curLine = 0;
  ctx.intake.maskSeed = 1;
}

namespace {

uint32_t nextMaskRandom(OutputContext& ctx) {
  ctx.intake.maskSeed = ctx.intake.maskSeed * 214013u + 2531011u;
  return (ctx.intake.maskSeed >> 16) & 0x7FFFu;
}

void assignMaskOffset(OutputContext& ctx, LineSlot& slot) {
  slot.maskOffset = 0;
  if (ctx.page.passCount != 1) slot.maskOffset = static_cast<uint16_t>(nextMaskRandom(ctx) / 7);
}

// `count` bytes of `from` ANDed with `mask` into `to` (which may be
// `from`), sixteen at a time with SSE2, else eight.
void copyMasked(uint8_t* to, const uint8_t* from, int32_t count, uint8_t mask) {
  const uint64_t wide = 0x0101010101010101ULL * mask;
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(bytes, masks));
  }
#endif
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, from + i, sizeof word);
    word &= wide;
    std::memcpy(to + i, &word, sizeof word);
  }
  for (; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] & mask);
}

// Writes the run's bytes (lead, inner, tail when not 0) ANDed with `mask`.
int32_t writeMasked(uint8_t* row, const TrimmedRun& run, uint8_t mask) {
  row[0] = static_cast<uint8_t>(run.lead & mask);
  const uint8_t* inner = run.data + run.firstByte + 1;
  if (mask == 0xFF) {
    copyBytes(inner, row + 1, run.innerCount);
  } else {
    copyMasked(row + 1, inner, run.innerCount, mask);
  }
  int32_t n = 1 + run.innerCount;
  if (run.tail != 0) row[n++] = static_cast<uint8_t>(run.tail & mask);
  return n;
}

// Every source pixel becomes two adjacent pixels: two bytes per source byte.
void doubleLineWidth(const RowKernels& kernels, uint8_t* row, const TrimmedRun& run) {
  const uint8_t lead[1] = {run.lead};
  kernels.doubleWidth(lead, 1, row);
  kernels.doubleWidth(run.data + run.firstByte + 1, run.innerCount, row + 2);
  if (run.tail != 0) {
    const uint8_t tail[1] = {run.tail};
    kernels.doubleWidth(tail, 1, row + 2 + 2 * run.innerCount);
  }
}

// The pixels [first, first + count) an entry's run declares; false when the
// run is malformed. A negative right skip would reach past `width` into
// memory the host never provided.
bool declaredRun(const PlaneLine& entry, int32_t& first, int32_t& count) {
  first = entry.leftSkip;
  count = entry.width - entry.rightSkip - entry.leftSkip;
  return entry.width >= 0 && first >= 0 && entry.rightSkip >= 0 && count >= 0 && first + count <= 32767;
}

// Checks and trims one plane's entry. Returns -1 for a malformed run.
int16_t trimEntry(const OutputContext& ctx, const PlaneLine& entry, int bits, TrimmedRun& run) {
  run = TrimmedRun{entry.data, 0, 0, 0, 0};
  if (entry.data == nullptr || entry.width == entry.leftSkip) return 0;
  int32_t first;
  int32_t count;
  if (!declaredRun(entry, first, count)) return -1;
  if (trimToBytes(entry.data, bits, first, count, run.lead, run.tail) != 0) return -1;
  if (run.lead == 0) return 0;
  run.firstByte = first;
  run.innerCount = count;
  // The run must fit the stored row: 6144 pixels, half that when the width
  // is doubled.
  const int ppb = 8 / bits;
  const int32_t lastByte = first + count + (run.tail != 0 ? 1 : 0);
  const int32_t rowLimit = ctx.page.widthDoubled != 0 ? kRowPixels / 2 : kRowPixels;
  if (lastByte * ppb >= rowLimit) return -1;
  return 0;
}

// Stores one trimmed plane run at the plane's ring row, and the second row of
// the two-row modes.
void storeRun(OutputContext& ctx, int plane, const TrimmedRun& run) {
  const int32_t ringRow = (ctx.page.headOffset[plane] + ctx.intake.curLine) % ctx.stores.ringRows[plane];
  LineSlot& slot = lineSlotFor(ctx, ringRow, plane);
  uint8_t* row = rowAddress(ctx, ringRow, plane);
  slot.firstByte = static_cast<int16_t>(run.firstByte);
  slot.byteCount = static_cast<int16_t>(run.innerCount + 1 + (run.tail != 0 ? 1 : 0));

  const bool black = plane == 3;
  if (ctx.job.qualityIndex == 0 && black) {
    writeMasked(row, run, 0xAA);
  } else if (ctx.page.widthDoubled != 0) {
    doubleLineWidth(*ctx.job.rowKernels, row, run);
    slot.firstByte = static_cast<int16_t>(slot.firstByte * 2);
    slot.byteCount = static_cast<int16_t>(slot.byteCount * 2);
  } else {
    writeMasked(row, run, 0xFF);
  }
  assignMaskOffset(ctx, slot);

  if (ctx.page.rowsPerLine == 2) {
    // Two printer rows per host line; ring row R is even, so R + 1 is the
    // next slot of the same group.
    LineSlot& second = lineSlotFor(ctx, ringRow + 1, plane);
    second = slot;
    uint8_t* secondRow = row + ctx.stores.rowBytes[plane];
    if (!black) {
      copyBytes(row, secondRow, slot.byteCount);
    } else if (ctx.page.widthDoubled != 0) {
      copyMasked(secondRow, row, slot.byteCount, 0x55);
      copyMasked(row, row, slot.byteCount, 0xAA);
    } else {
      writeMasked(secondRow, run, 0x55);
    }
  }
  unlockBlock(slotGroupFor(ctx, ringRow, plane).buffer);
}

// Asks for the cache lines of an entry's pixels, as trimEntry reads them,
// without waiting for them: trimming reads a run's first and last bytes and
// storing copies the rest, plane after plane, and the host's lines are
// mostly not in the cache yet. Asked for together at the start, the planes'
// loads overlap instead of each stalling in turn. A malformed entry is left
// to trimEntry to refuse; a prefetch reads nothing and cannot fault.
#if defined(__GNUC__)
// Always inline: GCC takes a function whose only effect is a prefetch for
// one without effects and drops the calls.
[[gnu::always_inline]] inline void prefetchEntry(const PlaneLine& entry, int bits) {
  int32_t first;
  int32_t count;
  if (entry.data == nullptr || !declaredRun(entry, first, count) || count == 0) return;
  const int32_t from = first * bits / 8;
  const int32_t end = ((first + count) * bits + 7) / 8;
  for (int32_t i = from; i < end; i += 64) __builtin_prefetch(entry.data + i);
  __builtin_prefetch(entry.data + end - 1);
}
#else
inline void prefetchEntry(const PlaneLine&, int) {}
#endif

}  // namespace

int16_t trimHostLine(const OutputContext& ctx, const PlaneLineSet& line, TrimmedLine& trimmed) {
  const int32_t lineMultiplier = ctx.page.rowsPerLine;
  if (line.lineNumber < 0 || static_cast<int64_t>(line.lineNumber) * lineMultiplier > kMaxRow) return -1;
  trimmed.row = lineMultiplier * line.lineNumber;
  trimmed.hasData = false;
  int entry = 0;
  for (int p = 0; p < kPlanes; ++p) {
    if (ctx.page.planeBits[p] != 0) prefetchEntry(line.planes[entry++], ctx.page.planeBits[p]);
  }
  entry = 0;
  for (int p = 0; p < kPlanes; ++p) {
    trimmed.runs[p] = TrimmedRun{nullptr, 0, 0, 0, 0};
    if (ctx.page.planeBits[p] == 0) continue;
    if (trimEntry(ctx, line.planes[entry++], ctx.page.planeBits[p], trimmed.runs[p]) != 0) return -1;
    if (trimmed.runs[p].lead != 0) trimmed.hasData = true;
  }
  return 0;
}

void beginLine(OutputContext& ctx, const TrimmedLine& trimmed) {
  ctx.intake.curLine = trimmed.row;
  ctx.intake.lineHadData = trimmed.hasData ? 1 : 0;
}

void storeLine(OutputContext& ctx, const TrimmedLine& trimmed) {
  for (int p = 0; p < kPlanes; ++p) {
    if (trimmed.runs[p].lead != 0) storeRun(ctx, p, trimmed.runs[p]);
  }
}

}  // namespace inkweave
