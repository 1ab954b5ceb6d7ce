// The memory routines: zero-filled and uncleared blocks, release through the
// owner's variable, and copies that behave as through a separate buffer.
#include "interface/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "support/host.h"

namespace inkweave {
namespace {

TEST(AllocBlock, SizeZeroOrLessYieldsNull) {
  test::ProbeScope probe;
  EXPECT_EQ(allocBlock(0), nullptr);
  EXPECT_EQ(allocBlock(-1), nullptr);
  EXPECT_EQ(allocBlock(INT32_MIN), nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

TEST(AllocBlock, BlocksAreZeroFilledAndReleaseClearsTheVariable) {
  test::ProbeScope probe;
  auto* block = static_cast<uint8_t*>(allocBlock(4099));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4099; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  EXPECT_EQ(probe.liveSinceStart(), 1);
  releaseBlock(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
  releaseBlock(block);  // a null variable is ignored
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

// Uncleared blocks count and fail as the others do; in this build they come
// filled with a pattern, so that a byte read before it is written shows in
// what is printed.
TEST(AllocUnclearedBlock, CountsAndFailsAsAllocBlockAndComesPatterned) {
  test::ProbeScope probe;
  EXPECT_EQ(allocUnclearedBlock(0), nullptr);
  auto* block = static_cast<uint8_t*>(allocUnclearedBlock(4099));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4099; ++i) ASSERT_EQ(block[i], 0xA5) << "byte " << i;
  EXPECT_EQ(probe.liveSinceStart(), 1);
  releaseBlock(block);
  EXPECT_EQ(probe.liveSinceStart(), 0);
  probe.mark();
  probe.failFromNow(1);
  EXPECT_EQ(allocUnclearedBlock(64), nullptr);
  EXPECT_EQ(probe.allocationsSinceMark(), 1);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

TEST(CopyBytes, EveryOverlapCopiesAsThroughASeparateBuffer) {
  struct Case {
    int32_t source;
    int32_t destination;
    int32_t count;
  };
  // Offsets into a 64-byte buffer: forward and backward overlaps, aligned and
  // unaligned addresses, counts below, at and above one word.
  const Case cases[] = {
      {0, 4, 16}, {4, 0, 16}, {1, 2, 13}, {2, 1, 13}, {0, 1, 3}, {3, 0, 3},  {8, 12, 4},
      {12, 8, 4}, {0, 32, 32}, {5, 40, 7}, {0, 0, 8},  {7, 9, 1}, {9, 7, 1}, {16, 20, 0},
      {16, 20, -3},
  };
  for (const Case& c : cases) {
    alignas(4) uint8_t buffer[64];
    std::iota(buffer, buffer + 64, uint8_t{1});
    std::vector<uint8_t> expected(buffer, buffer + 64);
    if (c.count > 0)
      for (int32_t i = 0; i < c.count; ++i)
        expected[static_cast<size_t>(c.destination + i)] = static_cast<uint8_t>(c.source + i + 1);
    copyBytes(buffer + c.source, buffer + c.destination, c.count);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 64), expected)
        << "source " << c.source << " destination " << c.destination << " count " << c.count;
  }
}

TEST(CopyBytes, NullAddressesCopyNothing) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  copyBytes(nullptr, buffer, 4);
  copyBytes(buffer, nullptr, 4);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[3], 4);
}

}  // namespace
}  // namespace inkweave
