#include "raster/pass_masks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "passes/pass_plan.h"

namespace inkweave {
namespace {

constexpr int kMaxPeriod = 16;
constexpr int kModes = 16;
constexpr int kSlots = 7;
constexpr int kMaxPassIndex = 15;

// A pass set as a 16-bit word: pass index n is bit 15 - n.
constexpr uint16_t passes(std::initializer_list<int> indexes) {
  uint32_t word = 0;
  for (int n : indexes) word |= 0x8000u >> n;
  return static_cast<uint16_t>(word);
}

// One level of a pass-set table: its entries in order, entry 0 first; the
// period is their number (0 for a level that has no entries).
struct MaskLevel {
  uint8_t period;
  std::array<uint16_t, kMaxPeriod> entries;
};

constexpr MaskLevel levelOf(std::initializer_list<uint16_t> entries) {
  MaskLevel level{};
  for (uint16_t entry : entries) {
    level.entries[level.period] = entry;
    level.period = static_cast<uint8_t>(level.period + 1);
  }
  return level;
}

// Level whose entry i is the base set with every pass index moved on by i,
// modulo the cycle length n.
constexpr MaskLevel shiftedLevel(std::initializer_list<int> base, int n) {
  MaskLevel level{};
  for (int i = 0; i < n; ++i) {
    uint32_t word = 0;
    for (int b : base) word |= 0x8000u >> ((b + i) % n);
    level.entries[static_cast<size_t>(i)] = static_cast<uint16_t>(word);
  }
  level.period = static_cast<uint8_t>(n);
  return level;
}

// Pass-set table of one print mode (per head slot or pass kind where they
// differ): levels 1 to levelCount - 1 print; levels[0] is unused.
struct MaskRule {
  uint8_t levelCount;
  std::array<MaskLevel, kMaskLevels> levels;
};

// levels lists level 1 first; levels not listed have no entries.
constexpr MaskRule ruleOf(int levelCount, std::initializer_list<MaskLevel> levels) {
  MaskRule rule{};
  rule.levelCount = static_cast<uint8_t>(levelCount);
  size_t v = 1;
  for (const MaskLevel& level : levels) rule.levels[v++] = level;
  return rule;
}

constexpr MaskLevel kNothing = levelOf({0});  // one empty entry: never printed

// Sets shared by the four-pass-index tables.
constexpr MaskLevel kS1 = levelOf({passes({0}), passes({1}), passes({2}), passes({3})});
constexpr MaskLevel kS2 = levelOf({passes({0, 1}), passes({0, 3}), passes({1, 2}), passes({2, 3}),
                                   passes({0, 2}), passes({1, 3})});
constexpr MaskLevel kS3 =
    levelOf({passes({0, 1, 2}), passes({0, 1, 3}), passes({0, 2, 3}), passes({1, 2, 3})});

// Sets shared by the six-pass tables.
constexpr MaskLevel kSix1 =
    levelOf({passes({0}), passes({1}), passes({2}), passes({3}), passes({4}), passes({5})});
constexpr MaskLevel kSixPairs =
    levelOf({passes({0, 3}), passes({1, 4}), passes({2, 5}), passes({0, 2}), passes({1, 3}),
             passes({2, 4}), passes({3, 5}), passes({0, 4}), passes({1, 5}), passes({0, 1}),
             passes({1, 2}), passes({2, 3}), passes({3, 4}), passes({4, 5}), passes({0, 5})});

// Modes 2, 3, 15 (two passes), head slots 0 and 1.
constexpr MaskRule kTwoPass =
    ruleOf(3, {levelOf({passes({0}), passes({1})}), levelOf({passes({0, 1})})});
// Modes 2, 3, 15, head slot 2: level 1 prints in both passes, level 2 never.
constexpr MaskRule kTwoPassSlot2 = ruleOf(2, {levelOf({passes({0, 1})})});

// Mode 5 (four passes).
constexpr MaskRule kFourPass = ruleOf(5, {kS1, kS2, kS3, levelOf({passes({0, 1, 2, 3})})});

// Mode 6 (six passes, four bits).
constexpr MaskRule kSixPassFourBit = ruleOf(
    5, {kSix1, kSixPairs,
        levelOf({passes({0, 2, 5}), passes({0, 1, 3}), passes({1, 2, 4}), passes({2, 3, 5}),
                 passes({0, 3, 4}), passes({1, 4, 5}), passes({0, 3, 5}), passes({0, 1, 4}),
                 passes({1, 2, 5}), passes({0, 2, 3}), passes({1, 3, 4}), passes({2, 4, 5})}),
        levelOf({passes({0, 1, 3, 4}), passes({0, 2, 3, 5}), passes({1, 2, 4, 5})})});

// Mode 7 (six passes, two bits).
constexpr MaskRule kSixPassTwoBit =
    ruleOf(4, {kSix1, kSixPairs,
               levelOf({passes({0, 1, 3, 4}), passes({1, 2, 4, 5}), passes({0, 2, 3, 5})})});

// Modes 4 and 8 (eight passes, pass index = phase / 2): the even passes,
// planes through slots 0-2, and the odd passes, planes through slots 4-6.
constexpr MaskRule kEightPassEven = ruleOf(9, {kNothing, kNothing, kS1, kS1, kS2, kS2, kS3, kS3});
constexpr MaskRule kEightPassOdd = ruleOf(9, {kS1, kS2, kS1, kS2, kS1, kS2, kS1, kS2});

// Mode 9 (twelve passes): every level's entries are its base set rotated.
constexpr MaskRule kTwelvePass =
    ruleOf(9, {shiftedLevel({0}, 12), shiftedLevel({0, 7}, 12), shiftedLevel({0, 3, 7}, 12),
               shiftedLevel({0, 3, 7, 10}, 12), shiftedLevel({0, 3, 5, 7, 10}, 12),
               shiftedLevel({0, 2, 3, 5, 7, 10}, 12), shiftedLevel({0, 2, 3, 5, 7, 9, 10}, 12),
               shiftedLevel({0, 2, 3, 5, 6, 7, 9, 10}, 12)});

// Mode 10 (sixteen passes).
constexpr MaskRule kSixteenPass =
    ruleOf(9, {shiftedLevel({0}, 16), shiftedLevel({0, 9}, 16), shiftedLevel({0, 5, 9}, 16),
               shiftedLevel({0, 5, 9, 12}, 16), shiftedLevel({0, 3, 5, 9, 12}, 16),
               shiftedLevel({0, 3, 5, 8, 9, 12}, 16), shiftedLevel({0, 3, 5, 8, 9, 12, 14}, 16),
               shiftedLevel({0, 1, 3, 5, 8, 9, 12, 14}, 16)});

// The pass-set table of a head slot in a pass of the given kind, or null when
// that slot prints no multi-bit plane in the mode.
constexpr const MaskRule* ruleFor(int32_t printMode, int slot, uint32_t kind) {
  if (slot < 0 || slot >= kSlots || slot == 3) return nullptr;
  const bool lowSlot = slot < 3;
  switch (printMode) {
    case 2:
    case 3:
    case 15:
      if (slot < 2) return &kTwoPass;
      return slot == 2 ? &kTwoPassSlot2 : nullptr;
    case 4:
    case 8:
      if (kind == kKindAllPlanes) return &kEightPassEven;
      return kind == kKindUpperSlots ? &kEightPassOdd : nullptr;
    case 5:
      return lowSlot ? &kFourPass : nullptr;
    case 6:
      return lowSlot ? &kSixPassFourBit : nullptr;
    case 7:
      return lowSlot ? &kSixPassTwoBit : nullptr;
    case 9:
      return lowSlot ? nullptr : &kTwelvePass;
    case 10:
      return lowSlot ? nullptr : &kSixteenPass;
    default:
      return nullptr;
  }
}

// The kind of pass that prints through a slot: with alternating slot groups
// slots 0-2 print in the even passes, slots 4-6 in the odd ones.
constexpr uint32_t kindOfSlot(int32_t printMode, int slot) {
  if (modeTraits(printMode).alternatingSlotGroups) return slot < 3 ? kKindAllPlanes : kKindUpperSlots;
  return kKindOrdinary;
}

using PeriodTable = std::array<std::array<std::array<uint8_t, kMaskLevels>, kSlots>, kModes>;

constexpr PeriodTable makePeriodTable() {
  PeriodTable table{};
  for (int mode = 0; mode < kModes; ++mode) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const MaskRule* rule = ruleFor(mode, slot, kindOfSlot(mode, slot));
      if (rule == nullptr) continue;
      for (size_t v = 0; v < kMaskLevels; ++v) {
        table[static_cast<size_t>(mode)][static_cast<size_t>(slot)][v] = rule->levels[v].period;
      }
    }
  }
  return table;
}

// Columns: period of levels 0-8; rows: [print mode][head slot].
constexpr PeriodTable kMaskPeriods = makePeriodTable();

static_assert(kMaskPeriods[10][4][8] == 16 && kMaskPeriods[6][0][2] == 15 &&
                  kMaskPeriods[2][2][2] == 0 && kMaskPeriods[4][0][1] == 1,
              "period table out of step with the pass-set tables");

// Pass set used for random value m at level v of a rule; entry 0 when the
// level has no period.
constexpr uint16_t entryFor(const MaskLevel& level, int period, int m) {
  return level.entries[static_cast<size_t>(period == 0 ? 0 : m % period)];
}

int passCountOf(uint16_t set) {
  return popcountTable[static_cast<size_t>(set >> 8)] + popcountTable[set & 0xFFu];
}

}  // namespace

void buildPassMasks(PassMaskArrays& arrays, int32_t printMode, int slot, uint32_t kind,
                    int16_t passPhase) {
  if (slot == 3 || !modeTraits(printMode).passMasks) return;
  arrays = PassMaskArrays{};
  const MaskRule* rule = ruleFor(printMode, slot, kind);
  if (rule == nullptr) return;
  const int passIndex = modeTraits(printMode).alternatingSlotGroups ? passPhase / 2 : passPhase;
  if (passIndex < 0 || passIndex > kMaxPassIndex) return;
  const uint32_t passBit = 0x8000u >> passIndex;
  const auto& periods = kMaskPeriods[static_cast<size_t>(printMode)][static_cast<size_t>(slot)];
  for (size_t v = 1; v < rule->levelCount; ++v) {
    const MaskLevel& level = rule->levels[v];
    const int period = periods[v];
    uint8_t* row = arrays.level[v];
    if (period <= 0) {
      std::memset(row, (entryFor(level, period, 0) & passBit) != 0 ? 1 : 0, kRandomValues);
      continue;
    }
    // Entry m % period, the period's entries once and then copied along.
    const int first = std::min(period, kRandomValues);
    for (int m = 0; m < first; ++m) row[m] = (entryFor(level, period, m) & passBit) != 0 ? 1 : 0;
    for (int m = first; m < kRandomValues; m += period)
      std::memcpy(row + m, row, static_cast<size_t>(std::min(period, kRandomValues - m)));
  }
}

int maskLevelCount(int32_t printMode, int slot, uint32_t kind) {
  if (!modeTraits(printMode).passMasks) return 0;
  const MaskRule* rule = ruleFor(printMode, slot, kind);
  return rule == nullptr ? 0 : rule->levelCount;
}

int dropsPerCycle(int32_t printMode, int planeBits, int plane, int level, int randomValue) {
  if (planeBits <= 0 || level <= 0) return 0;
  if (planeBits == 1) return level == 1 ? 1 : 0;
  if (level >= kMaskLevels || randomValue < 0 || randomValue >= kRandomValues) return 0;
  if (printMode < 0 || printMode >= kModes) return 0;
  // The slots (and pass kinds) that print the plane over one cycle.
  int slots[2] = {plane, -1};
  uint32_t kinds[2] = {kKindOrdinary, kKindOrdinary};
  if (modeTraits(printMode).alternatingSlotGroups) {
    slots[1] = plane < 3 ? plane + 4 : -1;
    kinds[0] = kKindAllPlanes;
    kinds[1] = kKindUpperSlots;
  }
  int drops = 0;
  for (int i = 0; i < 2; ++i) {
    const MaskRule* rule = ruleFor(printMode, slots[i], kinds[i]);
    if (rule == nullptr || level >= rule->levelCount) continue;
    const auto v = static_cast<size_t>(level);
    const int period =
        kMaskPeriods[static_cast<size_t>(printMode)][static_cast<size_t>(slots[i])][v];
    drops += passCountOf(entryFor(rule->levels[v], period, randomValue));
  }
  return drops;
}

namespace mask_detail {

uint8_t maskBits1Generic(const uint8_t* randomValues, uint8_t storedByte, int16_t passCount,
                         int16_t passIndex) {
  uint32_t bits = 0;
  for (int j = 0; j < 8; ++j)
    bits = (bits << 1) | (randomValues[j] % passCount == passIndex ? 1u : 0u);
  return static_cast<uint8_t>(bits & storedByte);
}

}  // namespace mask_detail

}  // namespace inkweave
