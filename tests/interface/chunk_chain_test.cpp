// The output chunk chain: reservations at the capacity limit, the delivered
// list, its release, and the chain after failed allocations.
#include "interface/chunk_chain.h"

#include <gtest/gtest.h>

#include <vector>

#include "commands/control_commands.h"
#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Host;
using test::ProbeScope;

// A context after job initialisation, with a fresh chain.
class ChunkChainTest : public testing::Test {
 protected:
  // Job initialisation provides the first chunk, and the reset makes it ready for writing. A fatal
  // failure here makes GoogleTest skip the test body, so the tests can rely on both.
  void SetUp() override {
    ASSERT_TRUE(host_.opened());
    ASSERT_EQ(host_.initJob(test::jobForMode(11)), OUTPUT_OK);
    resetChunks(ctx());
  }
  OutputContext& ctx() { return host_.ctx(); }

  // The first chunk lives inside the context and is counted too, so the result is at least 1. The
  // walk uses nextLocked, and the tests call it before delivery, while the chain is still locked.
  int chainLength() {
    int n = 0;
    for (OutputChunk* chunk = &ctx().delivery.firstChunk; chunk != nullptr; chunk = chunk->nextLocked) ++n;
    return n;
  }

  // GoogleTest builds a new fixture object for each test, so no chain or failure flag carries over
  // from one test to the next.
  Host host_;
};

// The last length that fits: 32755 used plus a 10-byte command plus 1 is 32766, which is still
// below 32767.
TEST_F(ChunkChainTest, UsedLengthOf32765StaysInTheFirstChunk) {
  ASSERT_NE(test::writeOutput(ctx(), 32755), nullptr);
  sendCommand(ctx(), 'H');
  EXPECT_EQ(ctx().delivery.allocationFailed, 0);  // 10 bytes: used 32765
  EXPECT_EQ(ctx().delivery.currentChunk, &ctx().delivery.firstChunk);
  EXPECT_EQ(usedBytes(ctx().delivery.firstChunk), 32765);
  EXPECT_EQ(chainLength(), 1);

  ChunkList* list = nullptr;
  deliverChunks(ctx(), &list);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(test::entryOf(*list, 0).address, ctx().delivery.firstChunk.data);
  EXPECT_EQ(test::entryOf(*list, 0).length, 32765);
  // The entry after the last counted one is zero, so the list can be walked by count or up to the
  // null address.
  EXPECT_EQ(test::entryOf(*list, 1).address, nullptr);
  EXPECT_EQ(test::entryOf(*list, 1).length, 0);
}

// One byte more than the fitting case: 32756 + 10 + 1 is 32767, which is no longer below the
// limit. The command moves to the new chunk whole instead of being split, so the first chunk keeps
// its 32756 bytes.
TEST_F(ChunkChainTest, CommandReachingUsedLength32766StartsASecondChunk) {
  ASSERT_NE(test::writeOutput(ctx(), 32756), nullptr);
  sendCommand(ctx(), 'N');
  EXPECT_EQ(ctx().delivery.allocationFailed, 0);
  ASSERT_NE(ctx().delivery.currentChunk, &ctx().delivery.firstChunk);
  EXPECT_EQ(usedBytes(ctx().delivery.firstChunk), 32756);
  EXPECT_EQ(usedBytes(*ctx().delivery.currentChunk), 10);
  // The cursor points just past the last byte written, and a command ends with its letter.
  EXPECT_EQ(ctx().delivery.currentChunk->cursor[-1], 'N');

  ChunkList* list = nullptr;
  deliverChunks(ctx(), &list);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(test::entryOf(*list, 0).length, 32756);
  EXPECT_EQ(test::entryOf(*list, 1).length, 10);
  EXPECT_NE(test::entryOf(*list, 1).address, nullptr);
  EXPECT_EQ(test::entryOf(*list, 2).address, nullptr) << "the array ends with a zero entry";
  EXPECT_EQ(test::entryOf(*list, 2).length, 0);
  const std::vector<uint8_t> bytes = test::listBytes(*list);
  ASSERT_EQ(bytes.size(), 32766u);
  // Just the ten bytes of the command are parsed; the 32756 before them are filler.
  EXPECT_EQ(test::lettersOf(test::parseCommands(std::vector<uint8_t>(bytes.end() - 10, bytes.end()))), "N");
}

TEST_F(ChunkChainTest, ReservationBoundaryIsUsedPlusNPlusOneBelow32767) {
  struct Case {
    int32_t used;
    int32_t n;
    bool fits;
  };
  // The pairs sit on both sides of the limit. With 32766 bytes used even a reservation of 0 bytes
  // moves on, since 32766 + 0 + 1 is not below 32767, while 32765 used with 0 bytes stays.
  for (const Case& c : {Case{0, 32765, true}, Case{0, 32766, false}, Case{32764, 1, true}, Case{32765, 1, false},
                        Case{32765, 0, true}, Case{32766, 0, false}, Case{100, 32665, true},
                        Case{100, 32666, false}}) {
    // The reset drops the second chunk that an earlier case may have linked, so each case starts
    // from a single chunk.
    resetChunks(ctx());
    // Moving the cursor alone fakes the used length, because that length is the distance from base
    // to cursor; no bytes need to be written.
    ctx().delivery.firstChunk.cursor = ctx().delivery.firstChunk.base + c.used;
    OutputChunk* chunk = reserveBytes(ctx(), &ctx().delivery.firstChunk, c.n);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk == &ctx().delivery.firstChunk, c.fits) << "used " << c.used << " n " << c.n;
    if (!c.fits) {
      EXPECT_EQ(ctx().delivery.firstChunk.nextLocked, chunk);
      EXPECT_EQ(chunk->cursor, chunk->base);
      EXPECT_EQ(chunk->base, chunk->data);
    }
  }
}

// Entry 0 is filled in even when there is nothing to send, so a reader has to go by the count and
// not by a non-null address. The empty delivery still sets outputPending and needs its release
// like a full one.
TEST_F(ChunkChainTest, EmptyDeliveryHasCountZeroAndNamesTheFirstChunk) {
  ChunkList* list = nullptr;
  deliverChunks(ctx(), &list);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(test::entryOf(*list, 0).address, ctx().delivery.firstChunk.data);
  EXPECT_EQ(test::entryOf(*list, 0).length, 0);
  EXPECT_EQ(test::entryOf(*list, 1).address, nullptr);
  EXPECT_EQ(test::entryOf(*list, 1).length, 0);
  EXPECT_EQ(ctx().delivery.outputPending, 1);
}

// Two blocks of 30000 bytes cannot share a chunk, so the chain has two. Delivery clears the base
// pointers, after which usedBytes has no base to measure from; the lengths have to be taken into
// the list before that.
TEST_F(ChunkChainTest, DeliveryUnlocksTheChain) {
  ASSERT_NE(test::writeOutput(ctx(), 30000), nullptr);
  ASSERT_NE(test::writeOutput(ctx(), 30000), nullptr);
  OutputChunk* second = ctx().delivery.firstChunk.nextLocked;
  ASSERT_NE(second, nullptr);
  ChunkList* list = nullptr;
  deliverChunks(ctx(), &list);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  EXPECT_EQ(ctx().delivery.firstChunk.base, nullptr);
  EXPECT_EQ(second->base, nullptr);
  EXPECT_EQ(ctx().delivery.firstChunk.nextChunk, second) << "the chain is found again through nextChunk";
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(test::entryOf(*list, 0).length, 30000);
  EXPECT_EQ(test::entryOf(*list, 1).length, 30000);
  EXPECT_EQ(test::entryOf(*list, 1).address, second->data);
}

TEST_F(ChunkChainTest, ThreeChunksThenReleaseLeavesTheFirstAlone) {
  // The probe starts after SetUp, so the first chunk's data block is not part of its counts.
  ProbeScope probe;
  // Two blocks of 25000 bytes exceed one chunk, so each block gets its own. The fill bytes 0x21,
  // 0x22 and 0x23 show later that the list keeps the order of writing.
  for (uint8_t k = 0; k < 3; ++k) ASSERT_NE(test::writeOutput(ctx(), 25000, static_cast<uint8_t>(0x21 + k)), nullptr);
  EXPECT_EQ(chainLength(), 3);
  EXPECT_EQ(probe.liveSinceStart(), 4) << "a node and a data block per further chunk";
  ChunkList* list = nullptr;
  deliverChunks(ctx(), &list);
  ASSERT_EQ(ctx().delivery.allocationFailed, 0);
  ASSERT_EQ(list->count, 3);
  for (uint8_t k = 0; k < 3; ++k) {
    EXPECT_EQ(test::entryOf(*list, k).length, 25000);
    EXPECT_EQ(test::entryOf(*list, k).address[0], 0x21 + k);
    EXPECT_EQ(test::entryOf(*list, k).address[24999], 0x21 + k);
  }
  EXPECT_EQ(test::entryOf(*list, 3).address, nullptr);
  EXPECT_EQ(test::entryOf(*list, 3).length, 0);
  EXPECT_EQ(probe.liveSinceStart(), 5) << "and the entry array";

  // All five blocks go: two nodes, two data blocks and the entry array. The first chunk's data
  // stays allocated for the next call to write into.
  releaseChunks(ctx());
  EXPECT_EQ(probe.liveSinceStart(), 0);
  EXPECT_EQ(ctx().delivery.outputPending, 0);
  EXPECT_EQ(ctx().delivery.firstChunk.nextChunk, nullptr);
  EXPECT_EQ(ctx().delivery.firstChunk.nextLocked, nullptr);
  EXPECT_EQ(ctx().delivery.entryBlock, nullptr);
  EXPECT_NE(ctx().delivery.firstChunk.data, nullptr);
}

// Nothing was delivered here, so the reset itself has to free the leftover node and data block;
// otherwise each abandoned call would leak a chunk.
TEST_F(ChunkChainTest, ResetReleasesChunksLeftLinkedFromAnEarlierCall) {
  ProbeScope probe;
  ASSERT_NE(test::writeOutput(ctx(), 30000), nullptr);
  ASSERT_NE(test::writeOutput(ctx(), 30000), nullptr);
  ASSERT_EQ(probe.liveSinceStart(), 2);
  resetChunks(ctx());
  EXPECT_EQ(probe.liveSinceStart(), 0);
  EXPECT_EQ(ctx().delivery.firstChunk.nextChunk, nullptr);
  EXPECT_EQ(ctx().delivery.firstChunk.nextLocked, nullptr);
  EXPECT_EQ(ctx().delivery.currentChunk, &ctx().delivery.firstChunk);
  EXPECT_EQ(ctx().delivery.firstChunk.cursor, ctx().delivery.firstChunk.data);
}

// With 32760 bytes used, a 10-byte command needs a new chunk, which takes two allocations. If the
// second one fails, the node from the first must be freed again and must not be linked, or the
// chain would hold a chunk without data.
TEST_F(ChunkChainTest, FailedReservationLinksNothingAndLeaksNothing) {
  for (int64_t failing : {1, 2}) {  // the node block, then its data block
    SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
    resetChunks(ctx());
    ProbeScope probe;
    ASSERT_NE(test::writeOutput(ctx(), 32760), nullptr);
    probe.failFromNow(failing);
    sendCommand(ctx(), 'H');
    EXPECT_EQ(ctx().delivery.allocationFailed, 1);
    // Lifts the planned failure, so that the command sent further down can get its chunk.
    probe.clear();
    EXPECT_EQ(probe.liveSinceStart(), 0);
    EXPECT_EQ(ctx().delivery.currentChunk, &ctx().delivery.firstChunk);
    EXPECT_EQ(usedBytes(ctx().delivery.firstChunk), 32760) << "nothing was written";
    EXPECT_EQ(ctx().delivery.firstChunk.nextChunk, nullptr);
    EXPECT_EQ(ctx().delivery.firstChunk.nextLocked, nullptr);

    // The next reservation that needs a chunk gets a fresh one.
    sendCommand(ctx(), 'N');
    // The flag does not go back to 0 although this command was stored, so a caller that looks at
    // it once after several commands still learns of the earlier failure.
    EXPECT_EQ(ctx().delivery.allocationFailed, 1) << "the failure stays recorded until the next call";
    EXPECT_EQ(chainLength(), 2);
    EXPECT_EQ(usedBytes(*ctx().delivery.currentChunk), 10);
    resetChunks(ctx());
    EXPECT_EQ(probe.liveSinceStart(), 0);
  }
}

// Through the entry points: the header address is fixed, and after
// OutputComplete a call writes from the start of the first chunk again.
TEST(ChunkDelivery, SameHeaderEveryDeliveryAndAFreshChainAfterComplete) {
  Host host;
  ASSERT_TRUE(host.startPage(test::jobForMode(11)));
  OutputContext& ctx = host.ctx();
  // Starts after the page has been set up, so the page's own stores are not counted.
  ProbeScope probe;

  ASSERT_EQ(host.produce(test::blankLine(0)), OUTPUT_OK);
  ChunkList* first = host.list;
  ASSERT_NE(first, nullptr);
  // The header belongs to the delivery record and is reused, so a later delivery overwrites what
  // an earlier list pointer shows. The host has to read a list before it asks for the next one.
  EXPECT_EQ(first, ctx.delivery.deliveryRecord->headerBlock);
  EXPECT_EQ(first->count, 0);
  EXPECT_EQ(test::entryOf(*first, 0).address, ctx.delivery.firstChunk.data);
  EXPECT_EQ(test::entryOf(*first, 0).length, 0);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  EXPECT_EQ(probe.liveSinceStart(), 0) << "the entry array is released";

  // A delivery over three chunks, made inside a producing call's window.
  resetChunks(ctx);
  // Written straight into the chain without a producing call, so the call-order state does not
  // move, and the release below is made directly as well.
  for (int k = 0; k < 3; ++k) ASSERT_NE(test::writeOutput(ctx, 30000), nullptr);
  ChunkList* big = nullptr;
  deliverChunks(ctx, &big);
  ASSERT_EQ(ctx.delivery.allocationFailed, 0);
  EXPECT_EQ(big, first);
  EXPECT_EQ(big->count, 3);
  releaseChunks(ctx);
  EXPECT_EQ(probe.liveSinceStart(), 0);

  // Cleared so that the comparison below proves the call stored the address again.
  host.list = nullptr;
  ASSERT_EQ(host.produce(test::blankLine(1)), OUTPUT_OK);
  EXPECT_EQ(host.list, first);
  EXPECT_EQ(host.list->count, 0);
  EXPECT_EQ(ctx.delivery.firstChunk.nextChunk, nullptr);
  EXPECT_EQ(ctx.delivery.firstChunk.cursor, ctx.delivery.firstChunk.data);

  ASSERT_EQ(host.complete(), OUTPUT_OK);
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  EXPECT_EQ(host.list, first);
  EXPECT_EQ(test::entryOf(*host.list, 0).address, ctx.delivery.firstChunk.data);
  // Both blank lines delivered nothing, so the page's opening commands come out together with its
  // ending in this one flush.
  EXPECT_EQ(test::lettersOf(test::parseCommands(host.delivered())), "HhbrfmN");
}

}  // namespace
}  // namespace inkweave
