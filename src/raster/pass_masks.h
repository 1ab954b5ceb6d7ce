// Pass masks: which pass of a multi-pass cycle lays down each dot. One-bit
// pixels go to the pass picked by their random value; two- and four-bit
// pixels are levels whose drops are spread over the passes by per-pass arrays.
#pragma once

#include <array>
#include <cstdint>

#include "config/mode_traits.h"
#include "raster/mask_tables.h"

namespace inkweave {

inline constexpr int kMaskLevels = 9;      // levels 0..8 have arrays
inline constexpr int kRandomValues = 240;  // random values are 0..239

inline constexpr int kPixelValues = 16;  // every four-bit pixel value has a row

// Per-pass arrays, [pixel value][random value]: 1 = this pass prints a drop
// of that level for that random value, else 0. Level 0, every level the mode
// does not print and the four-bit values above 8 stay all zero, so the array
// rule can index by any pixel value without a check.
struct PassMaskArrays {
  uint8_t level[kPixelValues][kRandomValues];
};

// Fills the arrays of one head slot for the pass with the given phase and
// kind. Does nothing for slot 3 and in print modes without pass masks (0 and
// 1, one-bit planes only); otherwise clears all levels and sets those below maskLevelCount().
void buildPassMasks(PassMaskArrays& arrays, int32_t printMode, int slot, uint32_t kind,
                    int16_t passPhase);

// Levels with arrays (L): pixel values at or above it never print. 0 when the
// mode and slot have no pass-set table.
int maskLevelCount(int32_t printMode, int slot, uint32_t kind);

// Drops one pixel gets over a whole pass cycle, summed over every head slot
// that prints the plane (slot p and, with alternating slot groups, slot p + 4), for a
// plane of `planeBits` bits per pixel. One-bit planes print a set pixel once.
// Colour planes of mode 2 are counted as its masked 128-row passes print them.
int dropsPerCycle(int32_t printMode, int planeBits, int plane, int level, int randomValue);

// ---------------------------------------------------------------------------
// One-bit rule.

struct OneBitPass {
  int16_t passCount;
  int16_t passIndex;
};

// Pass count and pass index of the one-bit rule: the pass phase and the
// mode's pass count, both halved in the modes with alternating slot groups
// (the black plane prints only in the even passes).
inline OneBitPass oneBitPass(int32_t printMode, int16_t passCount, int16_t passPhase) {
  if (modeTraits(printMode).alternatingSlotGroups) {
    return {static_cast<int16_t>(passCount / 2), static_cast<int16_t>(passPhase / 2)};
  }
  return {passCount, passPhase};
}

namespace mask_detail {

inline constexpr int kMaxPassCount = 16;

// Row d (1..16): r mod d for every random value r.
constexpr std::array<std::array<uint8_t, kRandomValues>, kMaxPassCount + 1> makeModTable() {
  std::array<std::array<uint8_t, kRandomValues>, kMaxPassCount + 1> table{};
  for (int d = 1; d <= kMaxPassCount; ++d) {
    for (int r = 0; r < kRandomValues; ++r) {
      table[static_cast<size_t>(d)][static_cast<size_t>(r)] = static_cast<uint8_t>(r % d);
    }
  }
  return table;
}
inline constexpr auto kModTable = makeModTable();

constexpr bool randomValuesInRange() {
  for (uint8_t v : randomTable) {
    if (v >= kRandomValues) return false;
  }
  return true;
}

// Slow path of maskBits1 for pass counts above 16 (outside every print mode).
uint8_t maskBits1Generic(const uint8_t* randomValues, uint8_t storedByte, int16_t passCount,
                         int16_t passIndex);

}  // namespace mask_detail

// The array rule indexes the arrays by random value without a check.
static_assert(mask_detail::randomValuesInRange(), "random values must be below 240");

// One-bit rule: the set pixels of the stored byte whose random value mod
// passCount equals passIndex (take both from oneBitPass()). `randomValues`
// holds the 8 pixels' values, pixel 0 (bit 7) first; `count` is set to the
// number of pixels printed. A pass count below 1 prints nothing.
inline uint8_t maskBits1(const uint8_t* randomValues, uint8_t storedByte, int16_t passCount,
                         int16_t passIndex, int32_t& count) {
  uint8_t out = 0;
  if (passCount >= 1 && passCount <= mask_detail::kMaxPassCount) {
    const auto& mod = mask_detail::kModTable[static_cast<size_t>(passCount)];
    uint32_t bits = 0;
    for (int j = 0; j < 8; ++j) {
      const uint32_t hit = mod[randomValues[j]] == passIndex ? 1u : 0u;
      bits = (bits << 1) | hit;
    }
    out = static_cast<uint8_t>(bits & storedByte);
  } else if (passCount > mask_detail::kMaxPassCount) {
    out = mask_detail::maskBits1Generic(randomValues, storedByte, passCount, passIndex);
  }
  count = popcountTable[out];
  return out;
}

// Array rule, two bits per pixel: the printed pixels of the stored byte as a
// 4-bit pattern, pixel 0 in bit 3; `randomValues` holds the 4 pixels' values.
// `count` is set to the number of pixels printed.
inline uint8_t maskBits2(const uint8_t* randomValues, uint8_t storedByte,
                         const PassMaskArrays& arrays, int32_t& count) {
  const uint32_t b0 = arrays.level[storedByte >> 6][randomValues[0]];
  const uint32_t b1 = arrays.level[(storedByte >> 4) & 3][randomValues[1]];
  const uint32_t b2 = arrays.level[(storedByte >> 2) & 3][randomValues[2]];
  const uint32_t b3 = arrays.level[storedByte & 3][randomValues[3]];
  count = static_cast<int32_t>(b0 + b1 + b2 + b3);
  return static_cast<uint8_t>((b0 << 3) | (b1 << 2) | (b2 << 1) | b3);
}

// Array rule, four bits per pixel: the printed pixels as a 2-bit pattern,
// pixel 0 in bit 1; values above 8 never print. `count` is set as above.
inline uint8_t maskBits4(const uint8_t* randomValues, uint8_t storedByte,
                         const PassMaskArrays& arrays, int32_t& count) {
  const uint32_t b0 = arrays.level[storedByte >> 4][randomValues[0]];
  const uint32_t b1 = arrays.level[storedByte & 15][randomValues[1]];
  count = static_cast<int32_t>(b0 + b1);
  return static_cast<uint8_t>((b0 << 1) | b1);
}

// Random values of the ppb pixels of a stored byte: the table entries from
// maskOffset + ppb * byteInRow (byteInRow = k - firstByte), wrapping past the
// end of the table. Points into the table, or into `scratch` when the ppb
// entries straddle its end.
inline const uint8_t* maskRandomValues(uint16_t maskOffset, int32_t ppb, int32_t byteInRow,
                                       uint8_t (&scratch)[8]) {
  constexpr uint32_t size = static_cast<uint32_t>(kRandomTableSize);
  const auto width = static_cast<uint32_t>(ppb);
  uint32_t start = maskOffset + width * static_cast<uint32_t>(byteInRow);
  if (start >= size) start %= size;
  if (start + width <= size) return randomTable.data() + start;
  for (uint32_t j = 0; j < width && j < 8; ++j) scratch[j] = randomTable[(start + j) % size];
  return scratch;
}

}  // namespace inkweave
