// Records a host can get wrong: null settings, line and list addresses, and
// command-block lists that never end. Each is refused at the entry point, and
// the job printed afterwards is byte for byte the job without the bad call.
#include <inkweave/output.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Host;
using test::Job;
using test::ProbeScope;

// Where a bad call is made, and what it is.
enum class BadCall {
  None,
  NullJobSettings,      // OutputInitTwo before the real one
  NullPageSettings,     // OutputInitPart before the real one
  CyclicBlocks,         // OutputInitPart with a list that comes back to its second block
  SelfLinkedBlock,      // OutputInitPart with a block whose next is itself
  CyclicBlocksOfType1,  // the same cycle through blocks of a type the scan ignores
  NullLine,             // OutputProduceTwo with a null line record, mid-page
  NullListOnLine,       // OutputProduceTwo with a null list address, mid-page
  NullListOnFlush,      // OutputFlush with a null list address before the real one
};

// A block that sets the q parameter to `value` (ESC ( q, count 1, value).
struct QBlock {
  explicit QBlock(uint8_t value, int16_t type = 0) : bytes{0x1B, 0x28, 0x71, 0x01, 0x00, value} {
    block.type = type;
    block.length = static_cast<int32_t>(sizeof bytes);
    block.data = bytes;
    block.next = nullptr;
  }
  uint8_t bytes[6];
  HostCommandBlock block;
};

struct JobRun {
  std::vector<uint8_t> bytes;           // every delivery of the job, in order
  OutputResult badResult = OUTPUT_OK;   // what the bad call returned
  bool stateKept = true;                // call-order state and variant unchanged by it
  bool listKept = true;                 // the host's list variable untouched by it
};

// Two pages in print mode 3 (two passes): the second page's blocks set the q
// parameter, which shows in its control commands. The bad call is made once,
// at its place, and the job then goes on as if it had not been made.
JobRun printJob(BadCall bad, int16_t variant) {
  JobRun run;
  ProbeScope probe;
  Host host;
  if (!host.opened()) return run;
  QBlock qFirst(0x42);
  QBlock qSecond(0x43);
  QBlock typedFirst(0x44, 1);
  QBlock typedSecond(0x45, 1);
  qFirst.block.next = &qSecond.block;
  typedFirst.block.next = &typedSecond.block;

  Job job = test::jobForMode(3);
  job.variant = variant;
  Job secondPage = job;
  secondPage.blocks = &qFirst.block;

  auto badCall = [&](OutputResult result) {
    run.badResult = result;
  };
  auto watch = [&](auto&& call) {
    const int16_t state = host.state();
    const int16_t callVariant = host.variant();
    ChunkList* const sentinel = host.list;
    call();
    run.stateKept = state == host.state() && callVariant == host.variant();
    run.listKept = sentinel == host.list;
  };

  if (bad == BadCall::NullJobSettings)
    watch([&] { badCall(OutputInitTwo(&host.handle, nullptr, OUTPUT_INTERFACE_MODEL)); });
  EXPECT_EQ(host.initJob(job), OUTPUT_OK);

  const uint8_t ink[4] = {0x0F, 0xFF, 0xF0, 0x3C};  // 16 pixels at two bits
  for (int page = 0; page < 2; ++page) {
    if (page == 1) {
      if (bad == BadCall::NullPageSettings)
        watch([&] { badCall(OutputInitPart(&host.handle, nullptr)); });
      if (bad == BadCall::CyclicBlocks || bad == BadCall::SelfLinkedBlock || bad == BadCall::CyclicBlocksOfType1) {
        QBlock loopFirst(0x51);
        QBlock loopSecond(0x52);
        QBlock loopThird(0x53, bad == BadCall::CyclicBlocksOfType1 ? 1 : 0);
        if (bad == BadCall::CyclicBlocksOfType1) loopSecond.block.type = 1;
        loopFirst.block.next = &loopSecond.block;
        loopSecond.block.next = &loopThird.block;
        loopThird.block.next = &loopSecond.block;
        if (bad == BadCall::SelfLinkedBlock) loopFirst.block.next = &loopFirst.block;
        Job loopJob = job;
        loopJob.blocks = &loopFirst.block;
        const JobSettings loopSettings = test::makeSettings(loopJob);
        watch([&] { badCall(OutputInitPart(&host.handle, &loopSettings)); });
      }
    }
    if (host.initPage(page == 1 ? secondPage : job) != OUTPUT_OK) {
      ADD_FAILURE() << "page " << page << " did not start";
      return run;
    }
    for (int32_t line = 0; line < 120; ++line) {
      const PlaneLineSet data = test::dataLine(line, 4, ink, 16);
      if (page == 0 && line == 60) {
        if (bad == BadCall::NullLine) watch([&] { badCall(OutputProduceTwo(&host.handle, nullptr, &host.list)); });
        if (bad == BadCall::NullListOnLine) watch([&] { badCall(OutputProduceTwo(&host.handle, &data, nullptr)); });
      }
      EXPECT_EQ(host.produce(data), OUTPUT_OK);
      const std::vector<uint8_t> delivered = host.delivered();
      run.bytes.insert(run.bytes.end(), delivered.begin(), delivered.end());
      EXPECT_EQ(host.complete(), OUTPUT_OK);
    }
    if (variant == 1) {
      // The form-feed sequence ends every page with a form feed and the job
      // with one flush.
      EXPECT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
      EXPECT_EQ(host.complete(), OUTPUT_OK);
      if (page == 0) continue;
    }
    if (bad == BadCall::NullListOnFlush && page == 1)
      watch([&] { badCall(OutputFlush(&host.handle, nullptr)); });
    EXPECT_EQ(host.flush(), OUTPUT_OK);
    const std::vector<uint8_t> delivered = host.delivered();
    run.bytes.insert(run.bytes.end(), delivered.begin(), delivered.end());
    EXPECT_EQ(host.complete(), OUTPUT_OK);
  }
  host.close();
  EXPECT_EQ(probe.liveSinceStart(), 0) << "nothing leaks";
  return run;
}

TEST(BadRecords, RefusedWithTheContextUnchanged) {
  struct Case {
    const char* name;
    BadCall bad;
    OutputResult result;
  };
  for (const int16_t variant : {int16_t{0}, int16_t{1}}) {
    const JobRun reference = printJob(BadCall::None, variant);
    ASSERT_FALSE(reference.bytes.empty());
    for (const Case c : {
             Case{"NullJobSettings", BadCall::NullJobSettings, OUTPUT_REFUSED},
             Case{"NullPageSettings", BadCall::NullPageSettings, OUTPUT_REFUSED},
             Case{"CyclicBlocks", BadCall::CyclicBlocks, OUTPUT_REFUSED},
             Case{"SelfLinkedBlock", BadCall::SelfLinkedBlock, OUTPUT_REFUSED},
             Case{"CyclicBlocksOfType1", BadCall::CyclicBlocksOfType1, OUTPUT_REFUSED},
             Case{"NullLine", BadCall::NullLine, OUTPUT_BAD_LINE},
             Case{"NullListOnLine", BadCall::NullListOnLine, OUTPUT_REFUSED},
             Case{"NullListOnFlush", BadCall::NullListOnFlush, OUTPUT_REFUSED},
         }) {
      SCOPED_TRACE(::testing::Message() << c.name << ", call-order variant " << variant);
      const JobRun run = printJob(c.bad, variant);
      EXPECT_EQ(run.badResult, c.result);
      EXPECT_TRUE(run.stateKept);
      EXPECT_TRUE(run.listKept) << "nothing is delivered";
      EXPECT_EQ(run.bytes, reference.bytes);
    }
  }
}

// The q parameter of the blocks reaches the second page's commands, so the
// reference job would differ if a refused list had been scanned in part.
TEST(BadRecords, BlocksOfTheSecondPageShowInItsCommands) {
  const JobRun run = printJob(BadCall::None, 0);
  const std::vector<test::Command> commands = test::parseCommands(run.bytes);
  std::vector<uint8_t> qValues;
  for (const test::Command& command : commands)
    if (command.letter == 'b' && !command.params.empty()) qValues.push_back(command.params[0]);
  ASSERT_EQ(qValues.size(), 2u);
  EXPECT_EQ(qValues[0], 0x00);
  EXPECT_EQ(qValues[1], 0x43) << "the later block of the list wins";
}

// Finite lists of any length and any block types are walked to their end.
TEST(BadRecords, LongFiniteListsAreScanned) {
  std::vector<QBlock> blocks;
  blocks.reserve(5000);
  for (int k = 0; k < 5000; ++k) blocks.emplace_back(static_cast<uint8_t>(k % 200), static_cast<int16_t>(k % 3 == 0 ? 2 : 0));
  for (size_t k = 0; k + 1 < blocks.size(); ++k) blocks[k].block.next = &blocks[k + 1].block;
  Host host;
  Job job = test::jobForMode(3);
  job.blocks = &blocks.front().block;
  ASSERT_TRUE(host.startPage(job));
  EXPECT_EQ(host.ctx().page.hostQParam, 4999 % 200) << "the last block of type 0";
}

}  // namespace
}  // namespace inkweave
