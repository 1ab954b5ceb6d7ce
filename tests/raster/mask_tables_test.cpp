// The generated random and pop-count tables against their fixed check values.
#include "raster/mask_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace inkweave {
namespace {

// Bitwise CRC-32 with the reflected zlib polynomial.
uint32_t crc32Of(const uint8_t* data, size_t size) {
  // Starting from all ones lets leading zero bytes change the result; a zero start would ignore
  // them.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return crc ^ 0xFFFFFFFFu;
}

TEST(RandomTable, BeginsAndEndsWithTheCheckValues) {
  const std::vector<int> first = {231, 207, 29, 38, 169, 204, 155, 76, 232, 191, 116, 49};
  const std::vector<int> last = {93, 129, 153, 20};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(randomTable[i], first[i]) << "index " << i;
  for (size_t i = 0; i < last.size(); ++i) {
    // Counts back from the end: with 10800 entries and four values, i = 0 checks index 10796.
    const size_t index = randomTable.size() - last.size() + i;
    EXPECT_EQ(randomTable[index], last[i]) << "index " << index;
  }
}

TEST(RandomTable, Crc32MatchesTheCheckValue) {
  // Proves the helper on the standard CRC-32 check input first, so a mismatch on the next line
  // points at the table.
  ASSERT_EQ(crc32Of(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(crc32Of(randomTable.data(), randomTable.size()), 0x842B4B14u);
}

TEST(RandomTable, EveryRandomValueOccurs45Times) {
  ASSERT_EQ(randomTable.size(), 10800u);
  std::array<int, 256> seen{};
  for (uint8_t v : randomTable) ++seen[v];
  // 240 values times 45 gives the 10800 entries; 240 to 255 must not occur.
  for (size_t v = 0; v < seen.size(); ++v) EXPECT_EQ(seen[v], v < 240 ? 45 : 0) << "value " << v;
}

TEST(PopcountTable, CountsTheSetBitsOfEveryByte) {
  // std::popcount takes only unsigned types, and a uint8_t counter would wrap before reaching 256.
  for (unsigned n = 0; n < 256; ++n) EXPECT_EQ(popcountTable[n], std::popcount(n)) << "byte " << n;
}

}  // namespace
}  // namespace inkweave
