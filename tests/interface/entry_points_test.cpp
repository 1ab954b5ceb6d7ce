// The entry points at frame level: handles, result codes, the order of check,
// work and commit, and what a close releases.
#include <inkweave/output.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Host;
using test::Job;
using test::ProbeScope;

// The first run of pixels of a line with data: 64 black pixels.
const uint8_t kInk[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A job in the standard sequence for print mode 11: one black plane, one
// entry per line.
Job blackJob() { return test::jobForMode(11); }

TEST(OpenClose, NullHandleAddressFailsToOpen) { EXPECT_EQ(OutputOpen(nullptr), OUTPUT_OPEN_FAILED); }

TEST(OpenClose, OpenReturnsOpenedAndCloseClearsTheHandle) {
  ProbeScope probe;
  OutputHandle handle = nullptr;
  // Compared with the number and not with a constant, so that a changed value of the success code
  // fails here.
  ASSERT_EQ(OutputOpen(&handle), 0x0106);
  ASSERT_NE(handle, nullptr);
  OutputClose(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

// Covers both a null address and a null handle. Since a close clears the handle, this also means a
// second close of the same handle does nothing.
TEST(OpenClose, CloseWithoutContextDoesNothing) {
  ProbeScope probe;
  OutputClose(nullptr);
  OutputHandle handle = nullptr;
  OutputClose(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

TEST(ObsoleteEntryPoints, AlwaysUnsupported) {
  // The arguments go from 0 to the largest 32-bit value to show that the result does not depend on
  // them.
  for (uint32_t arg : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(OutputInit(arg, arg), OUTPUT_UNSUPPORTED);
    EXPECT_EQ(OutputProduce(arg, arg, arg), OUTPUT_UNSUPPORTED);
  }
}

// Every entry point with a null handle, and with a null address of the
// handle variable.
TEST(NullHandle, EveryEntryPointBehavesAsWithoutContext) {
  ProbeScope probe;
  const JobSettings settings = test::makeSettings({});
  const PlaneLineSet line = test::blankLine(0);
  // Just an address that differs from null and is never dereferenced; it shows whether a call
  // wrote to the list variable.
  ChunkList* sentinel = reinterpret_cast<ChunkList*>(&probe);
  OutputHandle nullHandle = nullptr;
  for (OutputHandle* handle : {&nullHandle, static_cast<OutputHandle*>(nullptr)}) {
    ChunkList* list = sentinel;
    EXPECT_EQ(OutputInitTwo(handle, &settings, OUTPUT_INTERFACE_MODEL), OUTPUT_NO_MEMORY);
    EXPECT_EQ(OutputInitPart(handle, &settings), OUTPUT_NO_MEMORY);
    EXPECT_EQ(OutputProduceTwo(handle, &line, &list), OUTPUT_NO_MEMORY);
    EXPECT_EQ(OutputComplete(handle, 0), OUTPUT_NO_MEMORY);
    EXPECT_EQ(OutputFlush(handle, &list), OUTPUT_NO_MEMORY);
    // The form feed has no failing result here: it returns OUTPUT_OK without a context just as it
    // does when the call order refuses it.
    EXPECT_EQ(OutputFormFeed(handle, 0, 0), OUTPUT_OK);
    OutputClose(handle);
    EXPECT_EQ(list, sentinel) << "nothing is delivered";
  }
  EXPECT_EQ(nullHandle, nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

// In the standard sequence a failed initialisation leaves state 1, so the host can correct the
// model code and call again on the same handle. The form-feed sequence does not allow this.
TEST(InitJob, WrongModelCodeLeavesTheStandardSequenceInStateOne) {
  Host host;
  ASSERT_TRUE(host.opened());
  EXPECT_EQ(host.initJob({}, 318), OUTPUT_UNSUPPORTED);
  EXPECT_EQ(host.state(), 1);
  EXPECT_EQ(host.variant(), 0);
  EXPECT_EQ(host.initJob({}, 317), OUTPUT_OK);
  EXPECT_EQ(host.state(), 2);
  EXPECT_EQ(host.ctx().job.modelCode, 0x1610);
}

// With 317 as 0x013D, 317 + 65536 is 0x0001013D and 317 - 65536 is 0xFFFF013D, and both keep
// 0x013D in the low half, so they pass. 65536 leaves 0, and 317 + 32768 leaves 0x813D, which reads
// as -32451, so both are unsupported.
TEST(InitJob, ModelCodeIsTheLow16BitsOfItsSlotReadSigned) {
  struct Case {
    int32_t slot;
    OutputResult result;
  };
  const Case cases[] = {
      {317 + 65536, OUTPUT_OK},
      {317 - 65536, OUTPUT_OK},
      {static_cast<int32_t>(0x7FFF013D), OUTPUT_OK},  // low half 0x013D = 317
      {318 + 65536, OUTPUT_UNSUPPORTED},
      {65536, OUTPUT_UNSUPPORTED},
      {317 + 32768, OUTPUT_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    // A fresh context per case, because after one success a further initialisation is refused
    // whatever its model code.
    Host host;
    ASSERT_TRUE(host.opened());
    EXPECT_EQ(host.initJob({}, c.slot), c.result) << "slot " << c.slot;
  }
}

TEST(InitJob, SecondInitialisationIsRefused) {
  Host host;
  ASSERT_EQ(host.initJob({}), OUTPUT_OK);
  EXPECT_EQ(host.initJob({}), OUTPUT_REFUSED);
  EXPECT_EQ(host.state(), 2);
}

// The variant is chosen before the model code is judged, so the record is already in state 9 when
// the call fails. The choice is accepted in state 1 alone, so even a correct second call is
// refused and the context can just be closed.
TEST(InitJob, FormFeedSequenceKeepsItsVariantAfterAWrongModelCode) {
  Host host;
  Job job;
  job.variant = 1;
  EXPECT_EQ(host.initJob(job, 318), OUTPUT_UNSUPPORTED);
  EXPECT_EQ(host.state(), 9);
  EXPECT_EQ(host.variant(), 1);
  EXPECT_EQ(host.initJob(job, 317), OUTPUT_REFUSED);
  EXPECT_EQ(host.state(), 9);
}

TEST(InitJob, FormFeedSequenceStaysInStateNineWhenTheFirstChunkFails) {
  // Declared outside the inner block, so that the host is gone and its context released before the
  // final count is taken.
  ProbeScope probe;
  {
    Host host;
    Job job;
    job.variant = 1;
    // Set after the context has been opened, so that the failing allocation belongs to the job
    // initialisation.
    probe.failFromNow(1);
    EXPECT_EQ(host.initJob(job), OUTPUT_NO_MEMORY);
    probe.clear();
    EXPECT_EQ(host.state(), 9);
    // Memory is available again, but the variant choice has already left state 1, so the retry is
    // refused as it is after a wrong model code.
    EXPECT_EQ(host.initJob(job), OUTPUT_REFUSED);
  }
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

TEST(FreshContext, EveryCallButInitialisationIsRefused) {
  Host host;
  const JobSettings settings = test::makeSettings({});
  const PlaneLineSet line = test::blankLine(0);
  ChunkList* list = nullptr;
  EXPECT_EQ(OutputInitPart(&host.handle, &settings), OUTPUT_REFUSED);
  EXPECT_EQ(OutputProduceTwo(&host.handle, &line, &list), OUTPUT_REFUSED);
  EXPECT_EQ(OutputComplete(&host.handle, 0), OUTPUT_REFUSED);
  EXPECT_EQ(OutputFlush(&host.handle, &list), OUTPUT_REFUSED);
  // The form feed reports success even when it is refused, so its result proves nothing; the
  // unchanged state below does.
  EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(host.state(), 1);
}

// The states run 2, 3, 4, 3, 7, 2: each delivery, even an empty one, leads to a state that
// OutputComplete has to leave. Back in state 2 the next page can begin without a new job
// initialisation.
TEST(StandardSequence, PageOfBlankLinesRunsThroughItsStates) {
  Host host;
  ASSERT_EQ(host.initJob(blackJob()), OUTPUT_OK);
  EXPECT_EQ(host.state(), 2);
  ASSERT_EQ(host.initPage(blackJob()), OUTPUT_OK);
  EXPECT_EQ(host.state(), 3);
  EXPECT_EQ(host.produce(test::blankLine(0)), OUTPUT_OK);
  EXPECT_EQ(host.state(), 4);
  EXPECT_EQ(host.ctx().delivery.outputPending, 1);
  EXPECT_EQ(host.complete(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 3);
  EXPECT_EQ(host.ctx().delivery.outputPending, 0);
  EXPECT_EQ(host.flush(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 7);
  EXPECT_EQ(host.complete(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 2);
  // The standard sequence has no form-feed move from any state, so the call returns OUTPUT_OK and
  // leaves state 2 alone.
  EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
  EXPECT_EQ(host.state(), 2);
}

TEST(StandardSequence, SecondLineWithoutCompleteIsRefused) {
  Host host;
  ASSERT_TRUE(host.startPage(blackJob()));
  ASSERT_EQ(host.produce(test::blankLine(0)), OUTPUT_OK);
  ChunkList* first = host.list;
  // Cleared so that a refused call that still stored a list would show.
  host.list = nullptr;
  EXPECT_EQ(host.produce(test::blankLine(1)), OUTPUT_REFUSED);
  EXPECT_EQ(host.list, nullptr);
  EXPECT_EQ(host.state(), 4);
  EXPECT_EQ(host.flush(), OUTPUT_REFUSED);
  EXPECT_EQ(host.initPage(blackJob()), OUTPUT_REFUSED);
  // The refused calls did not touch the header that the host may still be reading.
  EXPECT_EQ(first->count, 0);
}

TEST(StandardSequence, LineIsRefusedWhileOutputIsPending) {
  Host host;
  ASSERT_TRUE(host.startPage(blackJob()));
  // Sets the flag by hand while the call order is in state 3, which would allow a line. In normal
  // use the two change together, so this is how the pending flag is shown to be a guard of its
  // own.
  host.ctx().delivery.outputPending = 1;
  EXPECT_EQ(host.produce(test::blankLine(0)), OUTPUT_REFUSED);
  EXPECT_EQ(host.list, nullptr);
  EXPECT_EQ(host.state(), 3);
}

TEST(StandardSequence, AfterFlushOnlyCompleteIsAllowed) {
  Host host;
  ASSERT_TRUE(host.startPage(blackJob()));
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 7);
  EXPECT_EQ(host.produce(test::blankLine(0)), OUTPUT_REFUSED);
  EXPECT_EQ(host.initPage(blackJob()), OUTPUT_REFUSED);
  EXPECT_EQ(host.flush(), OUTPUT_REFUSED);
  EXPECT_EQ(host.state(), 7);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  EXPECT_EQ(host.initPage(blackJob()), OUTPUT_OK);
  EXPECT_EQ(host.state(), 3);
}

TEST(StandardSequence, MalformedLineReturnsBadLineAndTheNextLineIsAccepted) {
  Host host;
  ASSERT_TRUE(host.startPage(blackJob()));
  PlaneLineSet line = test::dataLine(0, 1, kInk, 64);
  // One negative skip is enough to make the line malformed; the rest of the record stays valid.
  line.planes[0].leftSkip = -1;
  EXPECT_EQ(host.produce(line), OUTPUT_BAD_LINE);
  EXPECT_EQ(host.list, nullptr) << "nothing is delivered";
  EXPECT_EQ(host.ctx().delivery.outputPending, 0);
  // The call order is committed after the line's work has succeeded, so a bad line leaves state 3
  // and needs no OutputComplete before the next call.
  EXPECT_EQ(host.state(), 3);
  EXPECT_EQ(host.produce(test::dataLine(0, 1, kInk, 64)), OUTPUT_OK);
  EXPECT_EQ(host.state(), 4);
}

TEST(InitPage, UnsupportedSettingsLeaveTheStateAndAllocateNothing) {
  Host host;
  Job job;
  job.quality = 0;  // quality index 4: only media code 26 has a print mode
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  // Started after the job initialisation, so the first chunk is not counted and the expected 0
  // covers the page call alone.
  ProbeScope probe;
  EXPECT_EQ(host.initPage(job), OUTPUT_UNSUPPORTED);
  EXPECT_EQ(host.state(), 2);
  EXPECT_EQ(host.ctx().page.printMode, 17);
  EXPECT_EQ(probe.liveSinceStart(), 0);
  // The answer is again "unsupported" and not "refused", because the failed page left state 2,
  // from which a page may start. The host can try other settings.
  EXPECT_EQ(host.initPage(job), OUTPUT_UNSUPPORTED);
}

// A page runs through states 10, 11, 12, 11, 15 and back to 10, and the flush that ends the job
// goes to 16 and then 19. Two pages are printed to show that state 10 can be entered again.
TEST(FormFeedSequence, PagesEndWithFormFeedAndOneFlushEndsTheJob) {
  Host host;
  Job job = blackJob();
  job.variant = 1;
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  EXPECT_EQ(host.state(), 10);
  EXPECT_EQ(host.variant(), 1);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(host.initPage(job), OUTPUT_OK);
    EXPECT_EQ(host.state(), 11);
    EXPECT_EQ(host.flush(), OUTPUT_REFUSED) << "no flush while a page is open";
    ASSERT_EQ(host.produce(test::blankLine(0)), OUTPUT_OK);
    EXPECT_EQ(host.state(), 12);
    EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
    // The result above is OUTPUT_OK even though the form feed was refused, so the state has to be
    // looked at to tell the two apart.
    EXPECT_EQ(host.state(), 12) << "form feed refused while output is pending";
    ASSERT_EQ(host.complete(), OUTPUT_OK);
    EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
    EXPECT_EQ(host.state(), 15);
    ASSERT_EQ(host.complete(), OUTPUT_OK);
    EXPECT_EQ(host.state(), 10);
  }
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 16);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  EXPECT_EQ(host.state(), 19);

  // Only OutputClose remains.
  EXPECT_EQ(host.initJob(job), OUTPUT_REFUSED);
  EXPECT_EQ(host.initPage(job), OUTPUT_REFUSED);
  EXPECT_EQ(host.produce(test::blankLine(0)), OUTPUT_REFUSED);
  EXPECT_EQ(host.complete(), OUTPUT_REFUSED);
  EXPECT_EQ(host.flush(), OUTPUT_REFUSED);
  EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
  EXPECT_EQ(host.state(), 19);
}

// With no page started there is nothing to print, yet the flush still ends the job: it hands over
// an empty list, moves to state 16 and needs its OutputComplete to reach 19.
TEST(FormFeedSequence, FlushBeforeAnyPageDeliversNothingAndCommits) {
  ProbeScope probe;
  {
    Host host;
    Job job;
    job.variant = 1;
    ASSERT_EQ(host.initJob(job), OUTPUT_OK);
    ASSERT_EQ(host.flush(), OUTPUT_OK);
    ASSERT_NE(host.list, nullptr);
    EXPECT_EQ(host.list->count, 0);
    EXPECT_EQ(host.state(), 16);
    EXPECT_EQ(host.complete(), OUTPUT_OK);
    EXPECT_EQ(host.state(), 19);
  }
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

// A page that was refused must count as no page at all. The flush from state 10 has to cope with
// settings that have no print mode and deliver an empty list.
TEST(FormFeedSequence, FlushAfterAnUnsupportedPageDeliversNothingAndCommits) {
  Host host;
  Job job;
  job.variant = 1;
  job.quality = 0;  // no print mode for media code 0
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  ASSERT_EQ(host.initPage(job), OUTPUT_UNSUPPORTED);
  EXPECT_EQ(host.state(), 10);
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  ASSERT_NE(host.list, nullptr);
  EXPECT_EQ(host.list->count, 0);
  EXPECT_EQ(host.state(), 16);
}

TEST(FormFeedSequence, NextPageReleasesTheStoresOfTheEarlierPage) {
  // Media code 0, quality index 3: colour pages print in mode 4 (planes 0 to 3),
  // black-only pages in mode 13 (plane 3 only, 40 groups).
  Job colour;
  colour.quality = 5;
  colour.variant = 1;
  Job black = colour;
  black.blackOnly = 1;
  Host host;
  ASSERT_EQ(host.initJob(colour), OUTPUT_OK);
  // Started after the job initialisation, so the counts below are the band stores alone.
  ProbeScope probe;
  ASSERT_EQ(host.initPage(colour), OUTPUT_OK);
  EXPECT_EQ(host.ctx().page.printMode, 4);
  // One block per group: three planes with 36 groups and one with 16 make 124.
  EXPECT_EQ(probe.liveSinceStart(), 3 * 36 + 16);
  EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  ASSERT_EQ(host.initPage(black), OUTPUT_OK);
  EXPECT_EQ(host.ctx().page.printMode, 13);
  // Just the 40 blocks of the black page remain. If the colour page's 124 were kept, this would be
  // 164, and a long job with changing pages would keep growing.
  EXPECT_EQ(probe.liveSinceStart(), 40);
}

TEST(InitJob, ResetsTheDeliveryListAndTheOutputState) {
  Host host;
  // Both flags are set beforehand, so that the zeros below come from the initialisation and not
  // from a new context.
  host.ctx().delivery.outputPending = 1;
  host.ctx().head.pageStartPending = 1;
  ASSERT_EQ(host.initJob({}), OUTPUT_OK);
  const DeliveryRecord& record = *host.ctx().delivery.deliveryRecord;
  ASSERT_NE(record.header, nullptr);
  EXPECT_EQ(record.header, record.headerBlock);
  // Before the first delivery the header counts one entry whose address is null and whose length
  // is 0. An empty delivery looks different: its count is 0 and its entry names the first chunk.
  EXPECT_EQ(record.header->count, 1);
  EXPECT_EQ(static_cast<ChunkListEntry*>(record.header->entries), record.initialEntry);
  const ChunkListEntry initial = *record.initialEntry;
  EXPECT_EQ(static_cast<uint8_t*>(initial.address), nullptr);
  EXPECT_EQ(static_cast<uint16_t>(initial.length), 0);
  EXPECT_EQ(host.ctx().delivery.outputPending, 0);
  EXPECT_EQ(host.ctx().head.pageStartPending, 0);
  EXPECT_NE(host.ctx().delivery.firstChunk.data, nullptr);
}

TEST(InitPage, ResetsThePageState) {
  for (int mode : {2, 9, 15}) {
    SCOPED_TRACE(testing::Message() << "print mode " << mode);
    Host host;
    const Job job = test::jobForMode(mode);
    ASSERT_EQ(host.initJob(job), OUTPUT_OK);
    OutputContext& ctx = host.ctx();
    // Each field gets a value that differs from the one expected below, which is why the two flags
    // that must become 1 are set to 0. This is done after the job initialisation, since that call
    // resets some of the same state.
    ctx.head.pendingFeed = 99;
    ctx.head.firstFeedPending = 0;
    ctx.head.lastDataLine = 99;
    ctx.intake.curLine = 99;
    ctx.head.pageStartPending = 0;
    ctx.head.rowsSincePass = 99;
    ctx.head.position = 99;
    ctx.intake.maskSeed = 99;
    ctx.head.passPhase = 9;
    ctx.head.feedIndex = 9;
    ctx.head.direction = 1;
    ctx.counters.inkOutsidePaper = 99.0;
    ASSERT_EQ(host.initPage(job), OUTPUT_OK);
    EXPECT_EQ(ctx.head.pendingFeed, 0);
    EXPECT_EQ(ctx.head.firstFeedPending, 1);
    EXPECT_EQ(ctx.head.lastDataLine, 0);
    EXPECT_EQ(ctx.intake.curLine, 0);
    EXPECT_EQ(ctx.head.pageStartPending, 1);
    EXPECT_EQ(ctx.head.rowsSincePass, 0);
    EXPECT_EQ(ctx.head.position, 0);
    EXPECT_EQ(ctx.intake.maskSeed, 1u);
    EXPECT_EQ(ctx.head.passPhase, 0);
    EXPECT_EQ(ctx.head.feedIndex, 0);
    EXPECT_EQ(ctx.head.direction, 0);
    // The distance to the first pass depends on the print mode: 320 rows for mode 2, 10 for mode 9
    // and 59 for mode 15.
    EXPECT_EQ(ctx.head.rowsToNextPass, mode == 2 ? 320 : mode == 9 ? 10 : 59);
    // This counter is cleared for borderless pages alone; on other pages the 99.0 written above is
    // still there.
    EXPECT_EQ(ctx.counters.inkOutsidePaper, job.borderless == 1 ? 0.0 : 99.0);
  }
}

// The index of the first line of a black page (one 64-pixel run per line)
// whose call runs a pass step, found by counting allocations: every other
// line allocates only its entry array.
int32_t firstPassLine() {
  Host host;
  // A result of -1 stands for a call that failed or for no pass within 1000 lines; the caller's
  // check rejects both.
  if (!host.startPage(blackJob())) return -1;
  ProbeScope probe;
  for (int32_t n = 0; n < 1000; ++n) {
    // Marked anew for each line, so the count covers one producing call and not the whole page.
    probe.mark();
    if (host.produce(test::dataLine(n, 1, kInk, 64)) != OUTPUT_OK) return -1;
    // One allocation is the entry array that a delivery needs, so a second one means a pass took
    // place. The context is left without OutputComplete, which closing it allows.
    if (probe.allocationsSinceMark() > 1) return n;
    if (host.complete() != OUTPUT_OK) return -1;
  }
  return -1;
}

TEST(ProduceLine, FailedAllocationReportsNoMemoryAndDeliversNothing) {
  const int32_t passLine = firstPassLine();
  ASSERT_GT(passLine, 0);
  struct Case {
    const char* name;
    int32_t line;  // the line whose call fails
  };
  for (const Case& c : {Case{"entry array", 0}, Case{"pass buffers", passLine}}) {
    SCOPED_TRACE(c.name);
    ProbeScope probe;
    {
      Host host;
      ASSERT_TRUE(host.startPage(blackJob()));
      // Replays the lines before the failing one, so that the context reaches the same point as in
      // the search for the pass line.
      for (int32_t n = 0; n < c.line; ++n) {
        ASSERT_EQ(host.produce(test::dataLine(n, 1, kInk, 64)), OUTPUT_OK);
        ASSERT_EQ(host.complete(), OUTPUT_OK);
      }
      ChunkList sentinel{};
      host.list = &sentinel;
      probe.failFromNow(1, true);
      EXPECT_EQ(host.produce(test::dataLine(c.line, 1, kInk, 64)), OUTPUT_NO_MEMORY);
      // The flush below needs an entry array of its own, so the failure has to be lifted first.
      probe.clear();
      EXPECT_EQ(host.list, &sentinel);
      EXPECT_EQ(host.ctx().delivery.outputPending, 0);
      // A failed call does not commit, so the page is still open and no OutputComplete is due.
      EXPECT_EQ(host.state(), 3);
      // The page can still be ended.
      ASSERT_EQ(host.flush(), OUTPUT_OK);
      EXPECT_EQ(test::parseCommands(host.delivered()).back().letter, 'N');
      EXPECT_EQ(host.state(), 7);
    }
    EXPECT_EQ(probe.liveSinceStart(), 0);
  }
}

TEST(FlushPage, FailedDrainLeavesThePageOpenAndASecondFlushEndsIt) {
  ProbeScope probe;
  {
    Host host;
    ASSERT_TRUE(host.startPage(blackJob()));
    // Ten lines of ink leave rows waiting in the band stores, so the flush has something to drain.
    for (int32_t n = 0; n < 10; ++n) {
      ASSERT_EQ(host.produce(test::dataLine(n, 1, kInk, 64)), OUTPUT_OK);
      ASSERT_EQ(host.complete(), OUTPUT_OK);
    }
    // Taken with no delivery open, so it stands for the band stores and whatever else the page
    // keeps between calls. The failed flush must come back to exactly this number.
    const int64_t live = probe.liveSinceStart();
    ChunkList sentinel{};
    host.list = &sentinel;
    probe.failFromNow(1, true);
    EXPECT_EQ(host.flush(), OUTPUT_NO_MEMORY);
    probe.clear();
    EXPECT_EQ(host.list, &sentinel) << "nothing is delivered";
    EXPECT_EQ(host.ctx().delivery.outputPending, 0);
    // State 3 is what makes the second flush possible; a commit before the failure would have led
    // to state 7, where a flush is refused.
    EXPECT_EQ(host.state(), 3);
    EXPECT_EQ(probe.liveSinceStart(), live) << "the band stores stay, nothing else is kept";
    // Plane 3 is the black plane. Its buffers must outlive the failed drain, since the second
    // flush reads from them.
    EXPECT_NE(host.ctx().stores.bandStores[3].groups[0].buffer, nullptr);

    ASSERT_EQ(host.flush(), OUTPUT_OK);
    const std::vector<test::Command> commands = test::parseCommands(host.delivered());
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().letter, 'N');
    EXPECT_EQ(host.state(), 7);
    // The flush that succeeds frees the page's buffers itself and does not leave them to the next
    // page or to the close.
    EXPECT_EQ(host.ctx().stores.bandStores[3].groups[0].buffer, nullptr);
    ASSERT_EQ(host.complete(), OUTPUT_OK);
  }
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

// Closing at any point releases everything the context holds.
TEST(CloseAnyTime, NothingStaysAllocated) {
  enum Stage { kAfterJob, kAfterPage, kMidPageAfterData, kBeforeCompleteOfFlush, kWithSecondChunkPending };
  for (Stage stage : {kAfterJob, kAfterPage, kMidPageAfterData, kBeforeCompleteOfFlush, kWithSecondChunkPending}) {
    SCOPED_TRACE(testing::Message() << "stage " << stage);
    // Outlives the inner block, so the final count is taken after the context is gone.
    ProbeScope probe;
    {
      Host host;
      ASSERT_EQ(host.initJob(blackJob()), OUTPUT_OK);
      if (stage != kAfterJob) {
        ASSERT_EQ(host.initPage(blackJob()), OUTPUT_OK);
      }
      if (stage == kMidPageAfterData) {
        for (int32_t n = 0; n < 200; ++n) {
          ASSERT_EQ(host.produce(test::dataLine(n, 1, kInk, 64)), OUTPUT_OK);
          // The last line is left without OutputComplete, so the close happens in state 4 with a
          // delivery still outstanding.
          if (n + 1 < 200) {
            ASSERT_EQ(host.complete(), OUTPUT_OK);
          }
        }
        EXPECT_EQ(host.state(), 4);
      }
      if (stage == kBeforeCompleteOfFlush) {
        ASSERT_EQ(host.produce(test::dataLine(3, 1, kInk, 64)), OUTPUT_OK);
        ASSERT_EQ(host.complete(), OUTPUT_OK);
        // Leaves state 7 with the flush's list delivered and not yet completed.
        ASSERT_EQ(host.flush(), OUTPUT_OK);
        EXPECT_EQ(host.state(), 7);
      }
      if (stage == kWithSecondChunkPending) {
        OutputContext& ctx = host.ctx();
        resetChunks(ctx);
        // Two blocks of 20000 bytes do not fit one chunk, so three writes make three chunks. With
        // the entry array, that leaves five blocks beyond the first chunk for the close to free:
        // two nodes, two data blocks and the array.
        for (int k = 0; k < 3; ++k) ASSERT_NE(test::writeOutput(ctx, 20000), nullptr);
        ChunkList* list = nullptr;
        deliverChunks(ctx, &list);
        ASSERT_EQ(ctx.delivery.allocationFailed, 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 3);
      }
      OutputHandle* handle = &host.handle;
      // Called directly instead of through the host's own close, to show that the entry point
      // alone releases everything and clears the handle.
      OutputClose(handle);
      EXPECT_EQ(host.handle, nullptr);
    }
    EXPECT_EQ(probe.liveSinceStart(), 0);
  }
}

}  // namespace
}  // namespace inkweave
