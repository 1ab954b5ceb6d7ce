// The commands of an emitted pass: feed, "o" geometry, "p" head slots, "i"
// phase and the "s" raster blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "commands/pass_commands.h"
#include "interface/chunk_chain.h"
#include "interface/memory.h"
#include "passes/head_motion.h"
#include "support/hand_state.h"
#include "support/page_job.h"
#include "stream_decoder.h"

namespace inkweave {
namespace {

using test::PageJob;

// Emits one pass on the job's context and returns the bytes it wrote.
std::vector<uint8_t> emitted(OutputContext& ctx, const PassPlan& plan, const PassBuffers& buffers) {
  // Clearing the chunks before and after keeps each call's bytes apart, so a test can emit several
  // passes on one context.
  resetChunks(ctx);
  // Taking the pending feed also clears it, so a second call sends no feed unless the test sets
  // one again.
  emitPass(ctx, plan, buffers, takePendingFeed(ctx));
  // Only the first chunk is copied, so the pass has to fit in it.
  std::vector<uint8_t> bytes(ctx.delivery.firstChunk.base, ctx.delivery.firstChunk.cursor);
  resetChunks(ctx);
  return bytes;
}

// No slot is marked as used; a test marks the ones it needs. Sweep part 2 prints both the even and
// the odd rows, as the raster test below shows.
PassPlan planOf(int16_t height, int16_t xStart, int16_t xEnd) {
  PassPlan plan{};
  plan.kind = kKindOrdinary;
  plan.height = height;
  plan.xStart = xStart;
  plan.xEnd = xEnd;
  plan.sweepPart = 2;
  return plan;
}

// Returns the parameters of the command with this letter at position `which`, counting from 0, and
// nothing when the stream has no such command.
std::vector<uint8_t> paramsOf(const std::vector<uint8_t>& bytes, char letter, int which = 0) {
  return test::paramsOf(test::parseCommands(bytes), letter, which);
}

// In direction 0 the columns run from 800 - 8 = 792 to 1600 + 15 = 1615. That is 824 columns,
// which round up to 7 blocks of 128. In direction 1 the pair is swapped and its larger column is
// 16 higher, at 1631.
TEST(PassGeometry, ColumnsAndBlocksInBothDirections) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 800, 1600);
  plan.slotUsed[0] = 1;
  const PassBuffers none{};
  EXPECT_EQ(passBlockCount(plan, ctx, 0), 7);

  test::setDirection(ctx, 0);
  std::vector<uint8_t> o = paramsOf(emitted(ctx, plan, none), 'o');
  ASSERT_EQ(o.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(o.begin(), o.begin() + 4), (std::vector<uint8_t>{0x18, 0x03, 0x4F, 0x06}));
  EXPECT_EQ(o[8], 7);  // blocks

  test::setDirection(ctx, 1);
  o = paramsOf(emitted(ctx, plan, none), 'o');
  EXPECT_EQ(o[0] | (o[1] << 8), 1631);
  EXPECT_EQ(o[2] | (o[3] << 8), 792);
}

// The shift of 71 applies to both columns, so the width of the pass stays the same. Mode 10 is
// compared with the unshifted reverse pair of the test above, 1631 and 792.
TEST(PassGeometry, PaperSizeShiftAndModeTenReverseColumns) {
  test::Job config = test::jobForMode(3);
  config.paper = 13;  // letter-class sizes shift the columns unless borderless
  PageJob job(config);
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 800, 1600);
  plan.slotUsed[0] = 1;
  std::vector<uint8_t> o = paramsOf(emitted(ctx, plan, PassBuffers{}), 'o');
  EXPECT_EQ(o[0] | (o[1] << 8), 792 + 71);
  EXPECT_EQ(o[2] | (o[3] << 8), 1615 + 71);

  PageJob mode10(test::jobForMode(10));
  OutputContext& ctx10 = mode10.context();
  PassPlan plan10 = planOf(128, 800, 1600);
  plan10.slotUsed[4] = 1;
  test::setDirection(ctx10, 1);
  o = paramsOf(emitted(ctx10, plan10, PassBuffers{}), 'o');
  EXPECT_EQ(o[0] | (o[1] << 8), 1632);  // the reverse pair is one larger
  EXPECT_EQ(o[2] | (o[3] << 8), 793);
  EXPECT_EQ(o[9], 1);  // slot group of planes 4-6
}

// Each used slot sends two commands, whose first bytes differ in the high digit, and unused slots
// send none. The last byte is the height in units of 32 rows: 128 gives 4 and 64 gives 2.
TEST(HeadSlots, SlotCodesRowsAndHeight) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 800, 1600);
  plan.slotUsed[0] = 1;
  plan.slotUsed[3] = 1;
  const std::vector<uint8_t> bytes = emitted(ctx, plan, PassBuffers{});
  // Slot order 1, 2, 0, 3: slot 0 first, then the black slot.
  EXPECT_EQ(paramsOf(bytes, 'p', 0), (std::vector<uint8_t>{0x11, 0x00, 0x04}));
  EXPECT_EQ(paramsOf(bytes, 'p', 1), (std::vector<uint8_t>{0x21, 0x00, 0x04}));
  EXPECT_EQ(paramsOf(bytes, 'p', 2), (std::vector<uint8_t>{0x10, 0x0B, 0x04}));
  EXPECT_EQ(paramsOf(bytes, 'p', 3), (std::vector<uint8_t>{0x20, 0x0B, 0x04}));

  plan.height = 64;  // a cut pass
  // With slot 3 unused, the first command still belongs to slot 0, so only the height accounts for
  // the changed bytes.
  plan.slotUsed[3] = 0;
  EXPECT_EQ(paramsOf(emitted(ctx, plan, PassBuffers{}), 'p', 0), (std::vector<uint8_t>{0x11, 0x04, 0x02}));
}

TEST(PhaseCommand, ModeTenSendsThePhaseOfEachPass) {
  PageJob job(test::jobForMode(10));
  OutputContext& ctx = job.context();
  constexpr uint8_t kPhase[16] = {1, 0, 2, 3, 3, 2, 2, 3, 3, 2, 1, 0, 0, 1, 0, 1};
  for (int16_t phase = 0; phase < 16; ++phase) {
    PassPlan plan = planOf(128, 800, 1600);
    plan.slotUsed[4] = 1;
    plan.passPhase = phase;
    for (int32_t direction = 0; direction < 2; ++direction) {
      test::setDirection(ctx, direction);
      // Direction 1 mirrors the value around 7: phase 3 sends 3 in direction 0 and 4 in direction
      // 1.
      const uint8_t v = direction == 0 ? kPhase[phase] : static_cast<uint8_t>(7 - kPhase[phase]);
      EXPECT_EQ(paramsOf(emitted(ctx, plan, PassBuffers{}), 'i'), (std::vector<uint8_t>{0xC0, 0x12, v}))
          << "phase " << phase << " direction " << direction;
    }
  }
}

// The steps share one context and depend on their order. The feed of 0 sends nothing and does not
// count as the first feed, so 796 still goes out as "m"; -300 comes after it and goes out as "n".
TEST(FeedCommands, FirstFeedIsMThenN) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 800, 1600);
  plan.slotUsed[0] = 1;
  test::setPendingFeed(ctx, 0);
  EXPECT_TRUE(paramsOf(emitted(ctx, plan, PassBuffers{}), 'm').empty());  // no feed of 0
  test::setPendingFeed(ctx, 796);
  EXPECT_EQ(paramsOf(emitted(ctx, plan, PassBuffers{}), 'm'), (std::vector<uint8_t>{0x1C, 0x03, 0x00}));
  test::setPendingFeed(ctx, -300);
  EXPECT_EQ(paramsOf(emitted(ctx, plan, PassBuffers{}), 'n'), (std::vector<uint8_t>{0xD4, 0xFF, 0x00}));
  EXPECT_EQ(ctx.head.pendingFeed, 0);
}

// A piece carries at most 32767 in either direction: 70000 = 32767 + 32767 + 4466, and -40000 =
// -32767 - 7233. Only the first piece of the page's first feed is an "m".
TEST(FeedCommands, FeedsBeyondSixteenBitsGoOutInPieces) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 800, 1600);
  plan.slotUsed[0] = 1;
  test::setPendingFeed(ctx, 70000);
  std::vector<uint8_t> bytes = emitted(ctx, plan, PassBuffers{});
  EXPECT_EQ(paramsOf(bytes, 'm'), (std::vector<uint8_t>{0xFF, 0x7F, 0x00}));     // 32767
  EXPECT_EQ(paramsOf(bytes, 'n', 0), (std::vector<uint8_t>{0xFF, 0x7F, 0x00}));  // 32767
  EXPECT_EQ(paramsOf(bytes, 'n', 1), (std::vector<uint8_t>{0x72, 0x11, 0x00}));  // 4466
  test::setPendingFeed(ctx, -40000);
  bytes = emitted(ctx, plan, PassBuffers{});
  const decoder::Stream stream = decoder::decode(bytes);
  ASSERT_EQ(stream.feeds.size(), 2u);
  EXPECT_EQ(stream.feeds[0].feed.value, -32767);
  EXPECT_EQ(stream.feeds[1].feed.value, -7233);
}

TEST(RasterCommands, EntriesWithoutSourceSendOnlyTheSeparator) {
  PageJob job(test::jobForMode(3));
  OutputContext& ctx = job.context();
  PassPlan plan = planOf(128, 0, 128);  // (24 + 128 + 127) / 128 = 2 blocks
  plan.slotUsed[1] = 1;
  PassBuffers buffers{};
  // The block holds 8 bytes for each column. Only its first byte is written below, so the expected
  // bytes rely on the rest being zero.
  buffers.handles[2] = static_cast<uint8_t*>(allocBlock(8 * kPassBufferColumns));
  buffers.handles[2][0] = 0x80;  // slot 1, even rows: one dot in block 0
  // The only buffer holds even rows, so neither entry of the block has anything to send and each
  // leaves just its three-byte separator.
  plan.sweepPart = 1;            // only the odd rows are printed
  std::vector<uint8_t> s0 = paramsOf(emitted(ctx, plan, buffers), 's', 0);
  EXPECT_EQ(s0, (std::vector<uint8_t>{0xE2, 0x00, 0x80, 0xE2, 0x00, 0x80}));
  plan.sweepPart = 2;
  // The data reads as PackBits runs: 0x00 0x80 is one literal byte, seven runs of 0x81 give 7 x
  // 128 zeros and 0x82 gives 127 more, so 1 + 896 + 127 = 1024 bytes, or 128 columns of 8. The
  // second separator belongs to the odd rows, which have no buffer.
  const std::vector<uint8_t> bytes = emitted(ctx, plan, buffers);
  s0 = paramsOf(bytes, 's', 0);
  // Block 0 is sent whole: 1024 bytes, the first 0x80.
  EXPECT_EQ(s0, (std::vector<uint8_t>{0x00, 0x80, 0x81, 0x00, 0x81, 0x00, 0x81, 0x00, 0x81, 0x00, 0x81, 0x00,
                                      0x81, 0x00, 0x81, 0x00, 0x82, 0x00, 0xE2, 0x00, 0x80, 0xE2, 0x00, 0x80}));
  // The last block is all zero: trimmed to nothing.
  EXPECT_EQ(paramsOf(bytes, 's', 1), (std::vector<uint8_t>{0xE2, 0x00, 0x80, 0xE2, 0x00, 0x80}));
  // The test owns the buffer: emitPass read it for two passes without releasing it.
  releaseBlock(buffers.handles[2]);
}

}  // namespace
}  // namespace inkweave
