// The scan of the host's command blocks for the q parameter. Every block's
// bytes live in an allocation of exactly `length` bytes, so a sanitizer build
// catches any read past a block's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "config/print_modes.h"
#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using Bytes = std::vector<uint8_t>;

// A host's list of blocks; each block's data is a heap copy of its bytes.
class BlockList {
 public:
  BlockList& add(const Bytes& bytes, int16_t type = 0) { return addWithLength(bytes, type, static_cast<int32_t>(bytes.size())); }
  BlockList& addWithLength(const Bytes& bytes, int16_t type, int32_t length) {
    data_.push_back(std::make_unique<uint8_t[]>(bytes.size()));
    if (!bytes.empty()) std::memcpy(data_.back().get(), bytes.data(), bytes.size());
    blocks_.push_back(std::make_unique<HostCommandBlock>(HostCommandBlock{type, length, data_.back().get(), nullptr}));
    if (blocks_.size() > 1) blocks_[blocks_.size() - 2]->next = blocks_.back().get();
    return *this;
  }
  const HostCommandBlock* first() const { return blocks_.empty() ? nullptr : blocks_.front().get(); }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> data_;
  std::vector<std::unique_ptr<HostCommandBlock>> blocks_;
};

constexpr uint16_t kUnset = 0x1234;  // a value no block can give

uint16_t scanned(const BlockList& list) {
  auto ctx = std::make_unique<OutputContext>();
  ctx->page.hostQParam = kUnset;
  test::Job job;
  job.blocks = list.first();
  const JobSettings settings = test::makeSettings(job);
  scanHostCommands(*ctx, settings);
  return ctx->page.hostQParam;
}

uint16_t scannedBlock(const Bytes& bytes) { return scanned(BlockList().add(bytes)); }

TEST(HostCommands, ExtendedQSequenceSetsTheParameter) {
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x71, 0x01, 0x00, 0x42}), 0x42);
  EXPECT_EQ(scannedBlock({0x1B, 0x5B, 0x71, 0x01, 0x00, 0x43}), 0x43) << "ESC [ q counts the same";
  EXPECT_EQ(scannedBlock({0x00, 0x07, 0x1B, 0x28, 0x71, 0x02, 0x00, 0xF0, 0x01}), 0xF0) << "unsigned first byte";
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x61, 0x01, 0x00, 0x42}), kUnset) << "other letters are not kept";
}

TEST(HostCommands, LaterSequenceWinsInOneBlockAndAcrossBlocks) {
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x71, 0x01, 0x00, 0x11, 0x1B, 0x5B, 0x71, 0x01, 0x00, 0x22}), 0x22);
  BlockList list;
  list.add({0x1B, 0x28, 0x71, 0x01, 0x00, 0x11}).add({0x20, 0x20}).add({0x1B, 0x28, 0x71, 0x01, 0x00, 0x33});
  EXPECT_EQ(scanned(list), 0x33);
  BlockList keep;
  keep.add({0x1B, 0x28, 0x71, 0x01, 0x00, 0x11}).add({0x1B, 0x28, 0x61, 0x01, 0x00, 0x99});
  EXPECT_EQ(scanned(keep), 0x11);
}

TEST(HostCommands, EscapeFollowedByAnotherByteSkipsTwo) {
  // The second ESC is the skipped byte, so the "(" after it starts nothing.
  EXPECT_EQ(scannedBlock({0x1B, 0x1B, 0x28, 0x71, 0x01, 0x00, 0x55}), kUnset);
  EXPECT_EQ(scannedBlock({0x1B, 0x41, 0x1B, 0x28, 0x71, 0x01, 0x00, 0x56}), 0x56);
}

TEST(HostCommands, ParametersOfASequenceAreSkippedByItsCount) {
  // An "a" sequence whose three parameter bytes hide an ESC ( q header.
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x61, 0x06, 0x00, 0x1B, 0x28, 0x71, 0x01, 0x00, 0x77}), kUnset);
  // The count is 16 bits, low byte first: 256 parameter bytes that hide an
  // ESC ( q header after the real one.
  Bytes bytes = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x34, 0x1B, 0x28, 0x61, 0x00, 0x01};
  Bytes params(256, 0x20);
  const Bytes hidden = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x77};
  std::copy(hidden.begin(), hidden.end(), params.begin() + 100);
  bytes.insert(bytes.end(), params.begin(), params.end());
  EXPECT_EQ(scannedBlock(bytes), 0x34);
}

TEST(HostCommands, OnlyTypeZeroBlocksWithAPositiveLengthAreScanned) {
  const Bytes q = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x42};
  for (int16_t type : {1, 2, 3, -1, 256}) EXPECT_EQ(scanned(BlockList().add(q, type)), kUnset) << "type " << type;
  for (int32_t length : {0, -1, -6, INT32_MIN})
    EXPECT_EQ(scanned(BlockList().addWithLength(q, 0, length)), kUnset) << "length " << length;
  EXPECT_EQ(scanned(BlockList().add(q, 1).add(q, 0)), 0x42);
}

TEST(HostCommands, NullListIsEmpty) { EXPECT_EQ(scanned(BlockList()), kUnset); }

// Sequences cut off by the end of their block read nothing past it.
TEST(HostCommands, SequenceCutOffAtTheBlockEndYieldsNothing) {
  const Bytes cuts[] = {
      {0x1B},
      {0x1B, 0x28},
      {0x1B, 0x28, 0x71},
      {0x1B, 0x28, 0x71, 0x01},
      {0x1B, 0x28, 0x71, 0x01, 0x00},
      {0x1B, 0x28, 0x71, 0x00, 0x00},
      {0x20, 0x1B, 0x5B, 0x71, 0x05, 0x00},
  };
  for (const Bytes& cut : cuts) EXPECT_EQ(scannedBlock(cut), kUnset) << "length " << cut.size();
  // A cut-off sequence in one block does not stop the next block.
  EXPECT_EQ(scanned(BlockList().add({0x1B, 0x28, 0x71}).add({0x1B, 0x28, 0x71, 0x01, 0x00, 0x66})), 0x66);
}

TEST(HostCommands, CountOfZeroStillTakesTheNextByteInsideTheBlock) {
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x71, 0x00, 0x00, 0x5A}), 0x5A);
  // The byte after a zero-count header is scanned again as a sequence start.
  EXPECT_EQ(scannedBlock({0x1B, 0x28, 0x71, 0x00, 0x00, 0x1B, 0x28, 0x71, 0x01, 0x00, 0x6B}), 0x6B);
}

// Through the entry points: the parameter reaches "b" and stays for later
// pages whose blocks carry none.
TEST(HostCommands, ParameterPersistsAcrossPages) {
  BlockList first;
  first.add({0x1B, 0x28, 0x71, 0x01, 0x00, 0x21});
  BlockList other;
  other.add({0x1B, 0x28, 0x61, 0x01, 0x00, 0x99});
  BlockList last;
  last.add({0x1B, 0x5B, 0x71, 0x01, 0x00, 0x07});

  test::Host host;
  test::Job job = test::jobForMode(11);
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  const std::pair<const HostCommandBlock*, uint8_t> pages[] = {
      {nullptr, 0x00}, {first.first(), 0x21}, {nullptr, 0x21}, {other.first(), 0x21}, {last.first(), 0x07}};
  for (const auto& [blocks, expected] : pages) {
    job.blocks = blocks;
    ASSERT_EQ(host.initPage(job), OUTPUT_OK);
    ASSERT_EQ(host.flush(), OUTPUT_OK);
    const std::vector<test::Command> commands = test::parseCommands(host.delivered());
    ASSERT_EQ(test::lettersOf(commands), "HhbrfmN");
    EXPECT_EQ(commands[2].params, Bytes{expected});
    ASSERT_EQ(host.complete(), OUTPUT_OK);
  }
}

}  // namespace
}  // namespace inkweave
