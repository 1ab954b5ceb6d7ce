// The command envelope: header bytes, class bytes, length field, and a
// command that does not fit the current chunk.
#include "commands/envelope.h"

#include <gtest/gtest.h>

#include <vector>

#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts with a job initialised but no page started, and with the chunks reset after
// that, so the chain holds only the bytes the test itself emits.
class EnvelopeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.opened());
    ASSERT_EQ(host_.initJob(test::jobForMode(11)), OUTPUT_OK);
    resetChunks(host_.ctx());
  }
  OutputContext& ctx() { return host_.ctx(); }

  test::Host host_;
};

// The case of the letter matters: 'H' and 'N' are class 0 while 'h' is 1 and 'n' is 2, and 'm' and
// 's' are 2 while 'M' and 'S' are 1.
TEST(CommandClass, ByLetter) {
  for (char letter : {'H', 'N', 'x'}) EXPECT_EQ(commandClass(static_cast<uint8_t>(letter)), 0) << letter;
  for (char letter : {'m', 'n', 's', 't', 'u'}) EXPECT_EQ(commandClass(static_cast<uint8_t>(letter)), 2) << letter;
  for (char letter : {'a', 'b', 'd', 'f', 'h', 'r', 'o', 'p', 'i', 'l', 'v', 'z', 'M', 'S'})
    EXPECT_EQ(commandClass(static_cast<uint8_t>(letter)), 1) << letter;
}

// The length field counts the five bytes from 0x16 to the letter plus the parameters, so 'l' with
// two parameters has length 7 and takes 12 bytes in all.
TEST_F(EnvelopeTest, HeaderCarriesLengthModelCodeClassAndLetter) {
  struct Case {
    char letter;
    Bytes params;
    Bytes expected;
  };
  const Case cases[] = {
      {'l', {0x12, 0x34}, {0x1B, 0x28, 0x7A, 0x07, 0x00, 0x16, 0x10, 0x00, 0x01, 0x6C, 0x12, 0x34}},
      {'u', {0xAB}, {0x1B, 0x28, 0x7A, 0x06, 0x00, 0x16, 0x10, 0x00, 0x02, 0x75, 0xAB}},
      {'x', {1, 2, 3, 4}, {0x1B, 0x28, 0x7A, 0x09, 0x00, 0x16, 0x10, 0x00, 0x00, 0x78, 1, 2, 3, 4}},
      {'N', {}, {0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 0x4E}},
  };
  for (const Case& c : cases) {
    resetChunks(ctx());
    CommandPacket packet{};
    for (size_t i = 0; i < c.params.size(); ++i) packet.paramBuffer[i] = c.params[i];
    // The parameters are already in paramBuffer at this point, so setting the header must leave
    // them untouched.
    setPacketHeader(packet, static_cast<uint8_t>(c.letter), static_cast<int32_t>(c.params.size()));
    emitCommand(ctx(), packet);
    ASSERT_EQ(ctx().delivery.allocationFailed, 0);
    EXPECT_EQ(test::chainBytes(ctx()), c.expected) << c.letter;
  }
}

TEST_F(EnvelopeTest, ParametersComeFromThePacketsReference) {
  // A sender with a long parameter run keeps it in a buffer of its own; the
  // length field is written low byte first.
  Bytes data(300);
  // With 300 parameters the length no longer fits one byte, so a sender that dropped the high byte
  // would fail here.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  CommandPacket packet{};
  setPacketHeader(packet, 's', 300);
  // The reference is replaced after the header is set, and emitCommand must then read from it
  // instead of paramBuffer, which stays zero here.
  packet.params = data.data();
  emitCommand(ctx(), packet);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  const Bytes bytes = test::chainBytes(ctx());
  ASSERT_EQ(bytes.size(), 310u);
  EXPECT_EQ(bytes[3], 0x31);  // L = 305
  EXPECT_EQ(bytes[4], 0x01);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.end()), data);
}

TEST_F(EnvelopeTest, CommandThatDoesNotFitGoesWholeIntoANewChunk) {
  OutputChunk* first = &ctx().delivery.firstChunk;
  // Moving the cursor makes the chunk look nearly full without writing to it. The 17 bytes of the
  // next command are 10 of header and 7 of parameters.
  first->cursor = first->base + 32750;
  CommandPacket packet{};
  for (uint8_t i = 0; i < 7; ++i) packet.paramBuffer[i] = static_cast<uint8_t>(0xA0 + i);
  setPacketHeader(packet, 'h', 7);  // 17 bytes: 32750 + 17 + 1 >= 32767
  emitCommand(ctx(), packet);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  // The first chunk must end where it did before, which shows that no part of the command was
  // split off into it.
  EXPECT_EQ(usedBytes(*first), 32750);
  OutputChunk* second = ctx().delivery.currentChunk;
  ASSERT_NE(second, first);
  ASSERT_EQ(usedBytes(*second), 17);
  const Bytes whole(second->base, second->cursor);
  EXPECT_EQ(whole, (Bytes{0x1B, 0x28, 0x7A, 0x0C, 0x00, 0x16, 0x10, 0x00, 0x01, 0x68, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4,
                          0xA5, 0xA6}));

  // The next command goes on in the new chunk.
  setPacketHeader(packet, 'H', 0);
  // The packet is reused with a length of 0, so the parameters still in its buffer must not be
  // sent: 17 + 10 = 27 bytes.
  emitCommand(ctx(), packet);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  EXPECT_EQ(usedBytes(*second), 27);
  EXPECT_EQ(usedBytes(*first), 32750);
}

// The feed split divides by 256 towards zero and keeps the sign in both parts: -300 gives -1 and
// -44, so 0xFF and 0xD4, where two's complement has 0xFE and 0xD4. The low bytes agree in every
// case here; the high bytes differ only for negative values that are not multiples of 256.
TEST(SixteenBitSplits, FeedSplitKeepsTheSignAndPlainSplitIsTwosComplement) {
  struct Case {
    int32_t value;
    uint8_t split0, split1;
    uint8_t plain0, plain1;
  };
  const Case cases[] = {
      {0, 0x00, 0x00, 0x00, 0x00},      {796, 0x1C, 0x03, 0x1C, 0x03},  {32767, 0xFF, 0x7F, 0xFF, 0x7F},
      {-1, 0xFF, 0x00, 0xFF, 0xFF},     {-300, 0xD4, 0xFF, 0xD4, 0xFE}, {-255, 0x01, 0x00, 0x01, 0xFF},
      {-256, 0x00, 0xFF, 0x00, 0xFF},   {-257, 0xFF, 0xFF, 0xFF, 0xFE}, {-32768, 0x00, 0x80, 0x00, 0x80},
      {40000, 0x40, 0x9C, 0x40, 0x9C},
  };
  for (const Case& c : cases) {
    // No expected byte is 0x55, so a byte that putSplit16 failed to write would show up.
    uint8_t out[2] = {0x55, 0x55};
    putSplit16(out, c.value);
    EXPECT_EQ(out[0], c.split0) << c.value;
    EXPECT_EQ(out[1], c.split1) << c.value;
    putLe16(out, c.value);
    EXPECT_EQ(out[0], c.plain0) << c.value;
    EXPECT_EQ(out[1], c.plain1) << c.value;
  }
}

}  // namespace
}  // namespace inkweave
