// The row kernels against the pixel rule they replace: every stored byte's
// pixels through maskBits1/2/4 with the random values of maskRandomValues,
// gathered into output bytes. Random rows of every depth, start, length and
// mask offset (those that carry a row's random values past the end of the
// table included), through the masks of every print mode that has them,
// for the portable kernels and, where the processor has them, the SSSE3 and AVX2 ones.
#include "raster/row_composer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "passes/pass_plan.h"
#include "raster/pass_masks.h"
#include "support/lcg.h"
#include "support/row_kernels.h"

namespace inkweave {
namespace {

using test::Lcg;

// The pass's rule for one slot: the arrays of a multi-bit plane, or the
// one-bit rule (and whether it masks at all).
struct PassRule {
  std::string name;
  int bits;
  PassMaskArrays arrays{};
  OneBitPass oneBit{1, 0};
  bool masked = true;
};

// The output bytes of a row, one stored byte and pixel at a time.
std::vector<uint8_t> referenceRow(const PassRule& rule, const StoredRow& row) {
  const int bits = rule.bits;
  const int ppb = 8 / bits;
  const int32_t firstOutput = row.firstByte / bits;
  const int32_t count = (row.firstByte + row.byteCount - 1) / bits - firstOutput + 1;
  std::vector<uint8_t> out(static_cast<size_t>(count), 0);
  for (int32_t t = 0; t < row.byteCount; ++t) {
    const uint8_t b = row.bytes[t];
    uint8_t scratch[8];
    const uint8_t* values = maskRandomValues(static_cast<uint16_t>(row.maskOffset % 65536), ppb, t, scratch);
    int32_t dots = 0;
    uint32_t pattern = b;
    if (bits == 1 && rule.masked) pattern = maskBits1(values, b, rule.oneBit.passCount, rule.oneBit.passIndex, dots);
    if (bits == 2) pattern = maskBits2(values, b, rule.arrays, dots);
    if (bits == 4) pattern = maskBits4(values, b, rule.arrays, dots);
    const int32_t k = row.firstByte + t;
    out[static_cast<size_t>(k / bits - firstOutput)] |= static_cast<uint8_t>(pattern << (8 - ppb * (k % bits + 1)));
  }
  return out;
}

// Every mask rule a composition uses: the arrays of each print mode's
// multi-bit slots in every phase, and the one-bit rule of every pass count
// and index.
std::vector<PassRule> everyRule() {
  std::vector<PassRule> rules;
  struct ModeMasks {
    int32_t mode;
    int bits;
    int passCount;
    std::vector<int> slots;
  };
  const ModeMasks modes[] = {{2, 2, 2, {0, 1, 2}},  {3, 2, 2, {0, 2}},     {15, 2, 2, {1, 2}}, {7, 2, 6, {0}},
                             {5, 4, 4, {0, 2}},     {6, 4, 6, {1}},        {9, 4, 12, {4, 6}}, {10, 4, 16, {5}},
                             {4, 4, 8, {0, 4}},     {8, 4, 8, {2, 6}}};
  for (const ModeMasks& m : modes) {
    for (int slot : m.slots) {
      for (int phase = 0; phase < m.passCount; ++phase) {
        uint32_t kind = kKindOrdinary;
        if (m.mode == 4 || m.mode == 8) {
          kind = phase % 2 == 0 ? kKindAllPlanes : kKindUpperSlots;
          if ((slot >= 4) != (kind == kKindUpperSlots)) continue;
        }
        PassRule rule;
        rule.name = "mode " + std::to_string(m.mode) + " slot " + std::to_string(slot) + " phase " +
                    std::to_string(phase);
        rule.bits = m.bits;
        buildPassMasks(rule.arrays, m.mode, slot, kind, static_cast<int16_t>(phase));
        rules.push_back(rule);
      }
    }
  }
  for (int16_t passCount = 1; passCount <= 16; ++passCount) {
    for (int16_t index = 0; index < passCount; index = static_cast<int16_t>(index + (passCount > 6 ? 5 : 1))) {
      PassRule rule;
      rule.name = "one bit, pass " + std::to_string(index) + " of " + std::to_string(passCount);
      rule.bits = 1;
      rule.oneBit = {passCount, index};
      rules.push_back(rule);
    }
  }
  PassRule unmasked;
  unmasked.name = "one bit, no masks";
  unmasked.bits = 1;
  unmasked.masked = false;
  rules.push_back(unmasked);
  return rules;
}

RowKernel kernelFor(const RowKernels& kernels, int bits) {
  return bits == 1 ? kernels.oneBit : bits == 2 ? kernels.twoBit : kernels.fourBit;
}

// A random stored row of `bits` bits per pixel: a start and length inside
// the 6144-pixel row, bytes from dense to sparse, and a mask offset that is
// often close to carrying the row past the end of the random table.
struct RandomRow {
  std::vector<uint8_t> bytes;
  StoredRow row;
};

RandomRow randomRow(Lcg& rng, int bits) {
  const int32_t rowBytes = bits * 768;
  RandomRow made;
  const uint32_t start = rng.below(4) == 0 ? rng.below(8) : rng.below(static_cast<uint32_t>(rowBytes));
  const auto first = static_cast<int32_t>(start);
  const int32_t room = rowBytes - first;
  const auto count = static_cast<int32_t>(1 + (rng.below(3) == 0 ? rng.below(static_cast<uint32_t>(std::min(room, 40)))
                                                                   : rng.below(static_cast<uint32_t>(room))));
  const uint32_t blank256 = rng.below(256);
  made.bytes.resize(static_cast<size_t>(count));
  for (uint8_t& b : made.bytes) b = rng.below(256) < blank256 ? 0 : static_cast<uint8_t>(rng.below(256));
  uint32_t offset = rng.below(4682);  // what line intake draws: 0 to 4681
  switch (rng.below(4)) {
    case 0:  // the row's last pixels wrap around the table's end
      offset = static_cast<uint32_t>(kRandomTableSize) -
               rng.below(static_cast<uint32_t>(std::min(8 * count, 4000)) + 1);
      break;
    case 1:  // any 16-bit offset, beyond the table too
      offset = rng.below(65536);
      break;
    default:
      break;
  }
  made.row = StoredRow{made.bytes.data(), first, count, offset};
  return made;
}

TEST(RowKernels, EqualThePixelRuleOnRandomRows) {
  const std::vector<PassRule> rules = everyRule();
  ASSERT_GT(rules.size(), 100u);
  for (const RowKernels* kernels : test::rowKernelSets()) {
    SCOPED_TRACE(kernels->name);
    Lcg rng(0xC0DE5EEDu);
    for (const PassRule& rule : rules) {
      SCOPED_TRACE(rule.name);
      PassMaskLane lane;
      if (rule.bits == 1) {
        prepareHitBits(lane, rule.oneBit);
      } else {
        prepareLevelSets(lane, rule.arrays);
      }
      const RowKernel kernel = kernelFor(*kernels, rule.bits);
      for (int trial = 0; trial < 24; ++trial) {
        const RandomRow made = randomRow(rng, rule.bits);
        const std::vector<uint8_t> expected = referenceRow(rule, made.row);
        // Guard bytes on both sides catch a kernel that writes outside its output.
        std::vector<uint8_t> out(expected.size() + 32, 0xA5);
        const int32_t n = kernel(made.row, rule.masked ? &lane : nullptr, out.data() + 16);
        ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 16 + n), expected)
            << "first byte " << made.row.firstByte << ", " << made.row.byteCount << " bytes, mask offset "
            << made.row.maskOffset;
        for (size_t i = 0; i < 16; ++i) {
          ASSERT_EQ(out[i], 0xA5);
          ASSERT_EQ(out[out.size() - 1 - i], 0xA5);
        }
      }
    }
  }
}

TEST(RowKernels, InterleaveEightRowsUnitByUnit) {
  // Lines of random bytes; every unit range from empty to the whole line,
  // at every alignment, written between guard bytes.
  constexpr int32_t kUnits = 40;
  constexpr int32_t kStride = 24;  // more than the 16 bytes of a unit's rows
  Lcg rng(77);
  std::vector<std::vector<uint8_t>> lines(kInterleavedRows, std::vector<uint8_t>(2 * kUnits));
  for (auto& line : lines)
    for (uint8_t& b : line) b = static_cast<uint8_t>(rng.below(256));
  const uint8_t* rows[kInterleavedRows];
  for (int j = 0; j < kInterleavedRows; ++j) rows[j] = lines[static_cast<size_t>(j)].data();
  for (const RowKernels* kernels : test::rowKernelSets()) {
    SCOPED_TRACE(kernels->name);
    for (int32_t low = 0; low < kUnits; low += 3) {
      for (int32_t high = low; high <= kUnits; high += 5) {
        std::vector<uint8_t> buffer(static_cast<size_t>(kStride * kUnits), 0xA5);
        kernels->interleave(rows, low, high, buffer.data(), kStride);
        for (int32_t unit = 0; unit < kUnits; ++unit) {
          for (int32_t i = 0; i < kStride; ++i) {
            const size_t at = static_cast<size_t>((unit - low) * kStride + i);
            if (unit < low || unit >= high || at >= buffer.size()) continue;
            const uint8_t expected = i < 16 ? lines[static_cast<size_t>(i / 2)][static_cast<size_t>(2 * unit + i % 2)]
                                            : uint8_t{0xA5};
            ASSERT_EQ(buffer[at], expected) << "units " << low << " to " << high << ", unit " << unit << " byte " << i;
          }
        }
        for (size_t at = static_cast<size_t>((high - low) * kStride); at < buffer.size(); ++at)
          ASSERT_EQ(buffer[at], 0xA5) << "past unit " << high;
      }
    }
  }
}

TEST(RowKernels, WidthDoublingTurnsEveryPixelIntoTwo) {
  // Random bytes at every length up to a few steps, between guard bytes:
  // output pixel 2p and 2p + 1 are input pixel p.
  Lcg rng(91);
  std::vector<uint8_t> from(80);
  for (uint8_t& b : from) b = static_cast<uint8_t>(rng.below(256));
  for (const RowKernels* kernels : test::rowKernelSets()) {
    SCOPED_TRACE(kernels->name);
    for (int32_t count = 0; count <= 70; ++count) {
      std::vector<uint8_t> out(2 * 70 + 2, 0xA5);
      kernels->doubleWidth(from.data() + 3, count, out.data() + 1);
      ASSERT_EQ(out[0], 0xA5);
      for (int32_t p = 0; p < 8 * count; ++p) {
        const int pixel = (from[static_cast<size_t>(3 + p / 8)] >> (7 - p % 8)) & 1;
        for (const int32_t q : {2 * p, 2 * p + 1})
          ASSERT_EQ((out[static_cast<size_t>(1 + q / 8)] >> (7 - q % 8)) & 1, pixel) << count << " bytes, pixel " << p;
      }
      ASSERT_EQ(out[static_cast<size_t>(1 + 2 * count)], 0xA5) << count << " bytes";
    }
  }
}

// Every length and start in the buffer, and every place of the first byte
// in its dot block: each block's count bit by bit, the blocks in order.
TEST(RowKernels, BitCountsOfEveryBlock) {
  Lcg rng(5);
  std::vector<uint8_t> bytes(64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.below(256));
  bytes[7] = 0xFF;
  for (const RowKernels* kernels : test::rowKernelSets()) {
    SCOPED_TRACE(kernels->name);
    for (int32_t from = 0; from < 9; ++from)
      for (int32_t count = 0; from + count <= 64; ++count)
        for (int32_t first = 0; first < 2 * kDotBlockBytes; first += 3) {
          std::vector<int32_t> expected;
          for (int32_t i = 0; i < count; ++i) {
            if (i == 0 || (first + i) % kDotBlockBytes == 0) expected.push_back(0);
            for (int bit = 0; bit < 8; ++bit) expected.back() += (bytes[static_cast<size_t>(from + i)] >> bit) & 1;
          }
          std::vector<int32_t> dots(kRowDotBlocks, -1);
          const int32_t blocks = kernels->countBits(bytes.data() + from, count, first, dots.data());
          dots.resize(static_cast<size_t>(std::max(blocks, 0)));
          ASSERT_EQ(dots, expected) << from << " + " << count << ", first " << first;
        }
  }
}

TEST(RowKernels, LevelSetsFollowTheArraysAfterEveryChange) {
  // A lane refilled for one slot's arrays and then another's holds the
  // second; the same arrays again leave it as it is.
  PassMaskArrays first{};
  PassMaskArrays second{};
  buildPassMasks(first, 10, 4, kKindOrdinary, 3);
  buildPassMasks(second, 10, 4, kKindOrdinary, 4);
  PassMaskLane lane;
  prepareLevelSets(lane, first);
  prepareLevelSets(lane, second);
  prepareLevelSets(lane, second);
  for (int32_t j = 0; j < kLanePositions; j += 7) {
    const uint8_t value = randomTable[static_cast<size_t>(j % kRandomTableSize)];
    for (int level = 1; level <= 8; ++level)
      ASSERT_EQ((lane.levelSets[j] >> (level - 1)) & 1, second.level[level][value]) << "position " << j;
  }
}

TEST(RowKernels, HitBitsFollowTheOneBitRuleAtEveryPosition) {
  // Every pass count of the modes and around them, past 16 and past every
  // random value too, with indices inside and outside the count.
  const int16_t counts[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 16, 17, 100, 239, 240, 241, 1000, 32767};
  for (const int16_t passCount : counts) {
    for (const int16_t index : {int16_t{-1}, int16_t{0}, int16_t{1}, static_cast<int16_t>(passCount / 2),
                                static_cast<int16_t>(passCount - 1), passCount}) {
      PassMaskLane lane;
      prepareHitBits(lane, OneBitPass{passCount, index});
      for (int32_t j = 0; j < kLanePositions; ++j) {
        const uint8_t values[8] = {randomTable[static_cast<size_t>(j % kRandomTableSize)]};
        int32_t count = 0;
        const int expected = maskBits1(values, 0x80, passCount, index, count) >> 7;
        ASSERT_EQ((lane.hitBits[j / 8] >> (7 - j % 8)) & 1, expected)
            << "pass " << index << " of " << passCount << ", position " << j;
      }
    }
  }
}

TEST(RowKernels, TheBestSetIsOneOfTheTested) {
  const RowKernels& best = bestRowKernels();
  bool known = false;
  for (const RowKernels* kernels : test::rowKernelSets()) known = known || kernels == &best;
  EXPECT_TRUE(known) << best.name;
}

}  // namespace
}  // namespace inkweave
