// Pass masks: which passes of a cycle print each pixel, for every mask rule.
#include "raster/pass_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "passes/pass_plan.h"
#include "raster/mask_tables.h"

namespace inkweave {
namespace {

using PassSet = std::set<int>;
using Entries = std::vector<PassSet>;  // one level: entry 0 first

// Entry i = base with every pass index moved on by i, modulo n.
Entries rotated(const PassSet& base, int n) {
  Entries entries;
  for (int i = 0; i < n; ++i) {
    PassSet set;
    for (int b : base) set.insert((b + i) % n);
    entries.push_back(set);
  }
  return entries;
}

bool isEightPassMode(int32_t mode) { return mode == 4 || mode == 8; }

uint32_t kindOfPhase(int32_t mode, int phase) {
  if (!isEightPassMode(mode)) return kKindOrdinary;
  return phase % 2 == 0 ? kKindAllPlanes : kKindUpperSlots;
}

int arrayPassIndex(int32_t mode, int phase) { return isEightPassMode(mode) ? phase / 2 : phase; }

std::string setText(const PassSet& set) {
  std::string text = "{";
  for (int n : set) {
    if (text.size() > 1) text += ',';
    text += std::to_string(n);
  }
  text += '}';
  return text;
}

// Decides one pixel of `level` with random value m through the array rule,
// placed at pixel m mod ppb of an otherwise empty stored byte. The other
// pixels get unrelated random values so that a mix-up of pixels shows.
bool arrayRulePrints(const PassMaskArrays& arrays, int bits, int level, int m) {
  const int ppb = 8 / bits;
  const int j = m % ppb;
  uint8_t values[4];
  for (int i = 0; i < ppb; ++i) values[i] = static_cast<uint8_t>((m * 7 + 31 * i + 1) % 240);
  values[j] = static_cast<uint8_t>(m);
  const auto stored = static_cast<uint8_t>(level << (8 - bits * (j + 1)));
  int32_t count = -1;
  const uint8_t out = bits == 2 ? maskBits2(values, stored, arrays, count)
                                : maskBits4(values, stored, arrays, count);
  const int pixelBit = 1 << (ppb - 1 - j);
  EXPECT_EQ(out & ~pixelBit, 0) << "level " << level << " random " << m;
  const bool printed = (out & pixelBit) != 0;
  EXPECT_EQ(count, printed ? 1 : 0) << "level " << level << " random " << m;
  return printed;
}

// The passes of a whole cycle that print a pixel of each level and random
// value through one head slot: [level][random value] -> pass indexes.
std::vector<std::vector<PassSet>> printingPasses(int32_t mode, int slot, uint32_t kind, int bits,
                                                 int passCount) {
  const int levels = bits == 2 ? 4 : 16;
  std::vector<std::vector<PassSet>> result(static_cast<size_t>(levels),
                                           std::vector<PassSet>(240));
  for (int phase = 0; phase < passCount; ++phase) {
    if (kindOfPhase(mode, phase) != kind) continue;
    PassMaskArrays arrays;
    std::memset(&arrays, 0xA5, sizeof arrays);
    buildPassMasks(arrays, mode, slot, kind, static_cast<int16_t>(phase));
    for (int level = 0; level < levels; ++level) {
      for (int m = 0; m < 240; ++m) {
        if (arrayRulePrints(arrays, bits, level, m)) {
          result[static_cast<size_t>(level)][static_cast<size_t>(m)].insert(
              arrayPassIndex(mode, phase));
        }
      }
    }
  }
  return result;
}

struct MaskRuleCase {
  const char* name;
  std::vector<int32_t> modes;
  std::vector<int> slots;
  uint32_t kind;
  int bits;
  int passCount;
  std::vector<Entries> levels;  // level 1 first; levels not listed never print
};

const Entries kS1 = {{0}, {1}, {2}, {3}};
const Entries kS2 = {{0, 1}, {0, 3}, {1, 2}, {2, 3}, {0, 2}, {1, 3}};
const Entries kS3 = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
const Entries kSingles6 = {{0}, {1}, {2}, {3}, {4}, {5}};
const Entries kPairs6 = {{0, 3}, {1, 4}, {2, 5}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {0, 4},
                         {1, 5}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 5}};
const Entries kNever = {{}};

std::vector<MaskRuleCase> maskRuleCases() {
  return {
      {"two-pass slots 0-1", {2, 3, 15}, {0, 1}, kKindOrdinary, 2, 2, {{{0}, {1}}, {{0, 1}}}},
      {"two-pass slot 2", {2, 3, 15}, {2}, kKindOrdinary, 2, 2, {{{0, 1}}}},
      {"mode 5", {5}, {0, 1, 2}, kKindOrdinary, 4, 4, {kS1, kS2, kS3, {{0, 1, 2, 3}}}},
      {"mode 6",
       {6},
       {0, 1, 2},
       kKindOrdinary,
       4,
       6,
       {kSingles6,
        kPairs6,
        {{0, 2, 5}, {0, 1, 3}, {1, 2, 4}, {2, 3, 5}, {0, 3, 4}, {1, 4, 5}, {0, 3, 5}, {0, 1, 4},
         {1, 2, 5}, {0, 2, 3}, {1, 3, 4}, {2, 4, 5}},
        {{0, 1, 3, 4}, {0, 2, 3, 5}, {1, 2, 4, 5}}}},
      {"mode 7",
       {7},
       {0, 1, 2},
       kKindOrdinary,
       2,
       6,
       {kSingles6, kPairs6, {{0, 1, 3, 4}, {1, 2, 4, 5}, {0, 2, 3, 5}}}},
      {"eight-pass even passes",
       {4, 8},
       {0, 1, 2},
       kKindAllPlanes,
       4,
       8,
       {kNever, kNever, kS1, kS1, kS2, kS2, kS3, kS3}},
      {"eight-pass odd passes",
       {4, 8},
       {4, 5, 6},
       kKindUpperSlots,
       4,
       8,
       {kS1, kS2, kS1, kS2, kS1, kS2, kS1, kS2}},
      {"mode 9",
       {9},
       {4, 5, 6},
       kKindOrdinary,
       4,
       12,
       {rotated({0}, 12), rotated({0, 7}, 12), rotated({0, 3, 7}, 12),
        rotated({0, 3, 7, 10}, 12), rotated({0, 3, 5, 7, 10}, 12),
        rotated({0, 2, 3, 5, 7, 10}, 12), rotated({0, 2, 3, 5, 7, 9, 10}, 12),
        rotated({0, 2, 3, 5, 6, 7, 9, 10}, 12)}},
      {"mode 10",
       {10},
       {4, 5, 6},
       kKindOrdinary,
       4,
       16,
       {rotated({0}, 16), rotated({0, 9}, 16), rotated({0, 5, 9}, 16),
        rotated({0, 5, 9, 12}, 16), rotated({0, 3, 5, 9, 12}, 16),
        rotated({0, 3, 5, 8, 9, 12}, 16), rotated({0, 3, 5, 8, 9, 12, 14}, 16),
        rotated({0, 1, 3, 5, 8, 9, 12, 14}, 16)}},
  };
}

// Over a whole cycle, a pixel of level v and random value m is printed by
// exactly the passes of entry m mod period of its level, and levels past the
// table (including four-bit values 9 to 15) by none.
TEST(PassMasks, EachPixelPrintsInThePassesOfItsEntry) {
  for (const MaskRuleCase& c : maskRuleCases()) {
    for (int32_t mode : c.modes) {
      for (int slot : c.slots) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode) + ", slot " +
                     std::to_string(slot));
        const auto passes = printingPasses(mode, slot, c.kind, c.bits, c.passCount);
        for (size_t level = 0; level < passes.size(); ++level) {
          const Entries* entries =
              level >= 1 && level <= c.levels.size() ? &c.levels[level - 1] : nullptr;
          for (size_t m = 0; m < 240; ++m) {
            const PassSet expected =
                entries == nullptr ? PassSet{} : (*entries)[m % entries->size()];
            ASSERT_EQ(setText(passes[level][m]), setText(expected))
                << "level " << level << " random " << m;
          }
        }
      }
    }
  }
}

TEST(PassMasks, TwoPassModesEdgeLevels) {
  struct Case {
    int slot;
    int level;
    int random;
    PassSet passes;
  };
  const Case cases[] = {
      {0, 3, 0, {}}, {0, 3, 1, {}},        // value 3 never prints
      {2, 2, 0, {}}, {2, 2, 1, {}},        // slot 2 has no level 2
      {2, 1, 0, {0, 1}}, {2, 1, 1, {0, 1}},  // slot 2 prints value 1 twice
      {1, 1, 4, {0}}, {1, 1, 7, {1}},      // slots 0-1 alternate by random parity
  };
  for (const Case& c : cases) {
    const auto passes = printingPasses(3, c.slot, kKindOrdinary, 2, 2);
    EXPECT_EQ(setText(passes[static_cast<size_t>(c.level)][static_cast<size_t>(c.random)]),
              setText(c.passes))
        << "slot " << c.slot << " level " << c.level << " random " << c.random;
  }
}

TEST(PassMasks, SixteenPassTopLevelUsesTheRotatedBaseSet) {
  const auto passes = printingPasses(10, 5, kKindOrdinary, 4, 16);
  EXPECT_EQ(setText(passes[8][17]), setText({1, 2, 4, 6, 9, 10, 13, 15}));
  EXPECT_EQ(setText(passes[8][16]), setText({0, 1, 3, 5, 8, 9, 12, 14}));
}

TEST(PassMasks, EightPassLevelOnePrintsOnceInTheOddPasses) {
  for (int32_t mode : {4, 8}) {
    const auto even = printingPasses(mode, 0, kKindAllPlanes, 4, 8);
    const auto odd = printingPasses(mode, 4, kKindUpperSlots, 4, 8);
    for (size_t m = 0; m < 240; ++m) {
      EXPECT_TRUE(even[1][m].empty()) << "mode " << mode << " random " << m;
      EXPECT_EQ(odd[1][m].size(), 1u) << "mode " << mode << " random " << m;
    }
  }
}

// Slot 3 and the single-pass modes keep whatever the arrays held.
TEST(PassMasks, NoRebuildForSlot3OrSinglePassModes) {
  struct Case {
    int32_t mode;
    int slot;
  };
  for (const Case c : {Case{3, 3}, Case{4, 3}, Case{7, 3}, Case{0, 0}, Case{1, 2}}) {
    PassMaskArrays arrays;
    std::memset(&arrays, 0xA5, sizeof arrays);
    buildPassMasks(arrays, c.mode, c.slot, kKindOrdinary, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&arrays);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof arrays, [](uint8_t b) { return b == 0xA5; }))
        << "mode " << c.mode << " slot " << c.slot;
    EXPECT_EQ(maskLevelCount(c.mode, c.slot, kKindOrdinary), 0);
  }
}

TEST(PassMasks, LevelCounts) {
  struct Case {
    int32_t mode;
    int slot;
    uint32_t kind;
    int levels;
  };
  const Case cases[] = {
      {2, 0, kKindOrdinary, 3},  {15, 1, kKindOrdinary, 3},  {3, 2, kKindOrdinary, 2},
      {5, 0, kKindOrdinary, 5},  {6, 2, kKindOrdinary, 5},   {7, 1, kKindOrdinary, 4},
      {4, 0, kKindAllPlanes, 9}, {8, 6, kKindUpperSlots, 9}, {9, 4, kKindOrdinary, 9},
      {10, 6, kKindOrdinary, 9}, {13, 3, kKindOrdinary, 0},  {11, 0, kKindOrdinary, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maskLevelCount(c.mode, c.slot, c.kind), c.levels)
        << "mode " << c.mode << " slot " << c.slot;
  }
}

// A one-bit pixel prints in the single pass whose index is its random value
// modulo the pass count; in mode 4 the black plane's eight-pass cycle has four
// printing (even) passes, so phase and count are halved.
TEST(OneBitRule, EachSetPixelPrintsInOnePassOfTheCycle) {
  struct Case {
    int32_t mode;
    int16_t passCount;
  };
  for (const Case c : {Case{3, 2}, Case{4, 8}, Case{7, 6}, Case{13, 4}}) {
    for (int start = 0; start < 240; start += 8) {
      const uint8_t* values = randomTable.data() + start;
      for (uint8_t stored : {uint8_t{0xFF}, uint8_t{0xA6}}) {
        std::vector<int> prints(8, 0);
        for (int phase = 0; phase < c.passCount; ++phase) {
          if (c.mode == 4 && phase % 2 != 0) continue;  // black prints in the even passes
          const OneBitPass pass = oneBitPass(c.mode, c.passCount, static_cast<int16_t>(phase));
          int32_t count = -1;
          const uint8_t out = maskBits1(values, stored, pass.passCount, pass.passIndex, count);
          EXPECT_EQ(out & ~stored, 0);
          EXPECT_EQ(count, std::popcount(static_cast<unsigned>(out)));
          for (int j = 0; j < 8; ++j) {
            if ((out >> (7 - j)) & 1) {
              ++prints[static_cast<size_t>(j)];
              EXPECT_EQ(values[j] % pass.passCount, pass.passIndex);
            }
          }
        }
        for (int j = 0; j < 8; ++j) {
          EXPECT_EQ(prints[static_cast<size_t>(j)], (stored >> (7 - j)) & 1)
              << "mode " << c.mode << " start " << start << " pixel " << j;
        }
      }
    }
  }
}

TEST(OneBitRule, TwoPassesSplitByParity) {
  const uint8_t values[8] = {0, 1, 2, 3, 238, 239, 100, 57};
  int32_t count = -1;
  EXPECT_EQ(maskBits1(values, 0xFF, 2, 0, count), 0b10101010);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(maskBits1(values, 0xFF, 2, 1, count), 0b01010101);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(maskBits1(values, 0x0F, 2, 0, count), 0b00001010);
  EXPECT_EQ(count, 2);
}

TEST(OneBitRule, ModeFourHalvesCountAndPhase) {
  const OneBitPass halved = oneBitPass(4, 8, 7);
  EXPECT_EQ(halved.passCount, 4);
  EXPECT_EQ(halved.passIndex, 3);
  const OneBitPass plain = oneBitPass(7, 6, 5);
  EXPECT_EQ(plain.passCount, 6);
  EXPECT_EQ(plain.passIndex, 5);
}

TEST(ArrayRule, PixelsLandInOrderAndCount) {
  // Mode 5 pass 0: level 4 always prints, level 1 only for random values 0 mod 4.
  PassMaskArrays arrays;
  buildPassMasks(arrays, 5, 0, kKindOrdinary, 0);
  const uint8_t values4[2] = {5, 8};
  int32_t count = -1;
  EXPECT_EQ(maskBits4(values4, 0x41, arrays, count), 0b11);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(maskBits4(values4, 0x14, arrays, count), 0b01);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(maskBits4(values4, 0xF4, arrays, count), 0b01);  // 15 never prints
  EXPECT_EQ(count, 1);

  // Mode 3 slot 0 pass 1: level 2 always, level 1 for odd random values.
  buildPassMasks(arrays, 3, 0, kKindOrdinary, 1);
  const uint8_t values2[4] = {3, 4, 9, 10};
  EXPECT_EQ(maskBits2(values2, 0b01011010, arrays, count), 0b1011);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(maskBits2(values2, 0b11111111, arrays, count), 0);
  EXPECT_EQ(count, 0);
}

TEST(MaskRandomValues, ReadsConsecutiveEntriesAndWraps) {
  uint8_t scratch[8] = {};
  EXPECT_EQ(maskRandomValues(100, 4, 3, scratch), randomTable.data() + 112);
  // 4681 + 8 * 1000 = 12681 wraps to 1881.
  EXPECT_EQ(maskRandomValues(4681, 8, 1000, scratch), randomTable.data() + 1881);
  // The last whole byte before the end stays in the table.
  EXPECT_EQ(maskRandomValues(10792, 8, 0, scratch), randomTable.data() + 10792);

  const uint8_t* straddling = maskRandomValues(10798, 4, 0, scratch);
  const uint8_t expected[4] = {randomTable[10798], randomTable[10799], randomTable[0],
                               randomTable[1]};
  EXPECT_EQ(std::vector<uint8_t>(straddling, straddling + 4),
            std::vector<uint8_t>(expected, expected + 4));
}

// Drops per cycle by print mode, plane and level (level 1 first; 0 past the
// list): the total that every pixel gets over all the passes of its cycle.
struct DropsCase {
  int32_t mode;
  int passCount;
  std::vector<int> planeBits;
  std::vector<std::vector<int>> drops;  // per plane
};

std::vector<DropsCase> dropsCases() {
  const std::vector<int> none;
  const std::vector<int> once = {1};
  const std::vector<int> twoPass = {1, 2};
  const std::vector<int> twoPassSlot2 = {2};
  const std::vector<int> oneToFour = {1, 2, 3, 4};
  const std::vector<int> sixPassTwoBit = {1, 2, 4};
  const std::vector<int> eightPass = {1, 2, 2, 3, 3, 4, 4, 5};
  const std::vector<int> oneToEight = {1, 2, 3, 4, 5, 6, 7, 8};
  return {
      {2, 2, {2, 2, 2, 1, 0, 0, 0}, {twoPass, twoPass, twoPassSlot2, once, none, none, none}},
      {3, 2, {2, 2, 2, 1, 0, 0, 0}, {twoPass, twoPass, twoPassSlot2, once, none, none, none}},
      {15, 2, {2, 2, 2, 0, 0, 0, 0}, {twoPass, twoPass, twoPassSlot2, none, none, none, none}},
      {4, 8, {4, 4, 4, 1, 0, 0, 0}, {eightPass, eightPass, eightPass, once, none, none, none}},
      {8, 8, {4, 4, 4, 0, 0, 0, 0}, {eightPass, eightPass, eightPass, none, none, none, none}},
      {5, 4, {4, 4, 4, 0, 0, 0, 0}, {oneToFour, oneToFour, oneToFour, none, none, none, none}},
      {6, 6, {4, 4, 4, 0, 0, 0, 0}, {oneToFour, oneToFour, oneToFour, none, none, none, none}},
      {7, 6, {2, 2, 2, 1, 0, 0, 0},
       {sixPassTwoBit, sixPassTwoBit, sixPassTwoBit, once, none, none, none}},
      {9, 12, {0, 0, 0, 0, 4, 4, 4},
       {none, none, none, none, oneToEight, oneToEight, oneToEight}},
      {10, 16, {0, 0, 0, 0, 4, 4, 4},
       {none, none, none, none, oneToEight, oneToEight, oneToEight}},
      {13, 4, {0, 0, 0, 1, 0, 0, 0}, {none, none, none, once, none, none, none}},
  };
}

// Composes every pass of a cycle the way the composer does (slot by kind,
// arrays per slot, one-bit rule with its pass) and counts the drops a pixel of
// each level gets; they must match dropsPerCycle and the expected totals.
TEST(DropsPerCycle, MatchesWhatTheCyclePrints) {
  for (const DropsCase& c : dropsCases()) {
    for (int plane = 0; plane < 7; ++plane) {
      const int bits = c.planeBits[static_cast<size_t>(plane)];
      const auto& expected = c.drops[static_cast<size_t>(plane)];
      const int levels = bits == 0 ? 2 : 1 << bits;
      std::vector<std::vector<int>> printed(static_cast<size_t>(levels), std::vector<int>(240));
      for (int phase = 0; bits != 0 && phase < c.passCount; ++phase) {
        const uint32_t kind = kindOfPhase(c.mode, phase);
        const int slot = slotForPlane(kind, plane);
        if (slot < 0) continue;
        if (bits == 1) {
          const OneBitPass pass =
              oneBitPass(c.mode, static_cast<int16_t>(c.passCount), static_cast<int16_t>(phase));
          for (int m = 0; m < 240; ++m) {
            uint8_t values[8];
            std::fill(values, values + 8, static_cast<uint8_t>(m));
            int32_t count = 0;
            maskBits1(values, 0x80, pass.passCount, pass.passIndex, count);
            printed[1][static_cast<size_t>(m)] += count;
          }
          continue;
        }
        PassMaskArrays arrays;
        buildPassMasks(arrays, c.mode, slot, kind, static_cast<int16_t>(phase));
        for (int level = 1; level < levels; ++level) {
          for (int m = 0; m < 240; ++m) {
            printed[static_cast<size_t>(level)][static_cast<size_t>(m)] +=
                arrayRulePrints(arrays, bits, level, m) ? 1 : 0;
          }
        }
      }
      for (int level = 0; level < levels; ++level) {
        const int want = level >= 1 && static_cast<size_t>(level) <= expected.size()
                             ? expected[static_cast<size_t>(level - 1)]
                             : 0;
        for (int m = 0; m < 240; ++m) {
          ASSERT_EQ(printed[static_cast<size_t>(level)][static_cast<size_t>(m)], want)
              << "mode " << c.mode << " plane " << plane << " level " << level << " random " << m;
          ASSERT_EQ(dropsPerCycle(c.mode, bits, plane, level, m), want)
              << "mode " << c.mode << " plane " << plane << " level " << level << " random " << m;
        }
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
