// The control commands of a page, byte for byte, and the fixed sequence of
// an empty page.
#include "commands/control_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "support/hand_state.h"
#include "support/host.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Job;

// The envelope header of a command with `params` parameter bytes.
Bytes header(uint8_t cls, char letter, uint8_t params) {
  return {0x1B, 0x28, 0x7A, static_cast<uint8_t>(5 + params), 0x00, 0x16, 0x10, 0x00, cls,
          static_cast<uint8_t>(letter)};
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ControlCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.startPage(test::jobForMode(11)));
  }
  OutputContext& ctx() { return host_.ctx(); }

  // The bytes one command sends with the context as it is.
  Bytes sent(char letter) {
    resetChunks(ctx());
    sendCommand(ctx(), static_cast<uint8_t>(letter));
    EXPECT_EQ(ctx().delivery.allocationFailed, 0);
    return test::chainBytes(ctx());
  }

  test::Host host_;
};

TEST_F(ControlCommandTest, FixedCommands) {
  EXPECT_EQ(sent('H'), (Bytes{0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 0x48}));
  EXPECT_EQ(sent('N'), (Bytes{0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 0x4E}));
  EXPECT_EQ(sent('r'), (Bytes{0x1B, 0x28, 0x7A, 0x07, 0x00, 0x16, 0x10, 0x00, 0x01, 0x72, 0x80, 0x00}));
  EXPECT_EQ(sent('a'), concat(header(1, 'a', 1), {0x01}));
}

// A page with one dot in its first line: its first pass starts with
// H a d h b r f, then the pass.
std::vector<test::Command> commandsOfOneDotPage(const Job& job) {
  test::PageJob page(job);
  test::PlaneRun dot;
  dot.bytes = {0xFF};
  dot.width = 1;
  EXPECT_EQ(page.line(0, {dot}), OUTPUT_OK);
  EXPECT_EQ(page.flush(), OUTPUT_OK);
  return test::parseCommands(page.bytes());
}

TEST(ResolutionCommand, FollowsTheQualityCode) {
  struct Case {
    int16_t media;
    int16_t quality;
    Bytes params;
  };
  const Case cases[] = {
      {0, 20, {0xB0, 0x04, 0x2C, 0x01}},  // quality index 0: 300 dot columns
      {0, 15, {0xB0, 0x04, 0x58, 0x02}},  {0, 10, {0xB0, 0x04, 0x58, 0x02}},
      {0, 5, {0xB0, 0x04, 0x58, 0x02}},   {26, 0, {0xB0, 0x04, 0x58, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality code " << c.quality);
    const std::vector<test::Command> commands = commandsOfOneDotPage({.media = c.media, .quality = c.quality});
    EXPECT_EQ(test::lettersOf(commands).substr(0, 7), "Hadhbrf");
    EXPECT_EQ(test::paramsOf(commands, 'd'), c.params);
  }
}

TEST_F(ControlCommandTest, FeedCommandsSplitTheFeedKeepingItsSign) {
  test::setPendingFeed(ctx(), 796);
  EXPECT_EQ(sent('m'), (Bytes{0x1B, 0x28, 0x7A, 0x08, 0x00, 0x16, 0x10, 0x00, 0x02, 0x6D, 0x1C, 0x03, 0x00}));
  struct Case {
    int32_t feed;
    uint8_t low, high;
  };
  for (const Case& c : {Case{0, 0x00, 0x00}, Case{-1, 0xFF, 0x00}, Case{-300, 0xD4, 0xFF}, Case{-256, 0x00, 0xFF},
                        Case{32767, 0xFF, 0x7F}}) {
    test::setPendingFeed(ctx(), c.feed);
    EXPECT_EQ(sent('m'), concat(header(2, 'm', 3), {c.low, c.high, 0x00})) << c.feed;
    EXPECT_EQ(sent('n'), concat(header(2, 'n', 3), {c.low, c.high, 0x00})) << c.feed;

    resetChunks(ctx());
    test::setPendingFeed(ctx(), 12345);  // an explicit feed does not read the context
    sendFeedCommand(ctx(), 'n', c.feed);
    ASSERT_EQ(ctx().delivery.allocationFailed, 0);
    EXPECT_EQ(test::chainBytes(ctx()), concat(header(2, 'n', 3), {c.low, c.high, 0x00})) << c.feed;
  }
}

// The commands of an empty page: H h b r f m N.
std::vector<test::Command> commandsOfEmptyPage(const Job& job) {
  test::Host host;
  EXPECT_TRUE(host.startPage(job));
  EXPECT_EQ(host.flush(), OUTPUT_OK);
  return test::parseCommands(host.delivered());
}

TEST(HostParameterCommand, SendsTheParameterOfTheHostsBlocks) {
  for (const uint8_t q : {uint8_t{0}, uint8_t{0x2A}, uint8_t{0xFF}}) {
    const uint8_t block[] = {0x1B, 0x28, 0x71, 0x01, 0x00, q};
    const HostCommandBlock blocks = {0, 6, block, nullptr};
    EXPECT_EQ(test::paramsOf(commandsOfEmptyPage({.quality = 10, .blocks = &blocks}), 'b'), Bytes{q}) << int{q};
  }
}

TEST_F(ControlCommandTest, FinalEdgeCommandCarriesTheStartPlus352In32Bits) {
  struct Case {
    int32_t finalEdgeStart;
    Bytes value;
  };
  const Case cases[] = {
      {12490, {0x2A, 0x32, 0x00, 0x00}},   // 12842
      {-1, {0x5F, 0x01, 0x00, 0x00}},      // 351
      {-1000, {0x78, 0xFD, 0xFF, 0xFF}},   // -648
      {100000, {0x00, 0x88, 0x01, 0x00}},  // 100352
  };
  for (const Case& c : cases) {
    resetChunks(ctx());
    ctx().edge.finalEdgeStart = c.finalEdgeStart;
    sendFinalEdgeCommand(ctx());
    ASSERT_EQ(ctx().delivery.allocationFailed, 0);
    EXPECT_EQ(test::chainBytes(ctx()), concat(header(0, 'x', 4), c.value)) << c.finalEdgeStart;
  }
}

// The four-step rule of the paper and media byte.
uint8_t paperRule(int16_t paper, int16_t media) {
  for (int16_t p : {46, 47, 48, 49, 58, 59})
    if (paper == p) return 1;
  if (media == 8) return 1;
  if (media == 0)
    for (int16_t p : {1, 2, 3, 8, 9, 13, 15, 26, 27, 42, 43})
      if (paper == p) return 0;
  return 2;
}

// The "f" byte of an empty page of `media` on `paper`, printed at the first
// quality code the media has a print mode for.
Bytes paperAndMediaOf(int16_t media, int16_t paper) {
  for (const int16_t quality : {10, 5, 15, 20, 0}) {
    test::Host host;
    if (!host.startPage({.media = media, .quality = quality, .paper = paper})) continue;
    EXPECT_EQ(host.flush(), OUTPUT_OK);
    return test::paramsOf(test::parseCommands(host.delivered()), 'f');
  }
  ADD_FAILURE() << "media " << media << " prints at no quality";
  return {};
}

TEST(PaperAndMediaCommand, Examples) {
  struct Case {
    int16_t paper;
    int16_t media;
    uint8_t value;
  };
  const Case cases[] = {
      {47, 0, 1}, {47, 8, 1}, {47, 7, 1}, {47, 99, 1}, {20, 0, 2}, {1, 0, 0}, {1, 8, 1},
      {1, 7, 2},  {1, 256, 2},  // the raw media code decides, not its low byte
      {20, 8, 1}, {43, 0, 0},   {44, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paperAndMediaOf(c.media, c.paper), Bytes{c.value}) << "paper " << c.paper << " media " << c.media;
  }
}

// The job's settings alone decide the byte: every media code on every paper
// size, each initialised as a job and the command written at once.
TEST(PaperAndMediaCommand, RuleOverAllPaperSizes) {
  for (int16_t media : {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37, 99, -1}) {
    for (int16_t paper = -2; paper <= 64; ++paper) {
      test::Host host;
      ASSERT_EQ(host.initJob({.media = media, .paper = paper}), OUTPUT_OK);
      resetChunks(host.ctx());
      sendCommand(host.ctx(), 'f');
      ASSERT_EQ(host.ctx().delivery.allocationFailed, 0);
      EXPECT_EQ(test::chainBytes(host.ctx()).back(), paperRule(paper, media)) << "paper " << paper << " media " << media;
    }
  }
}

// "h" after a real page initialisation: the mode byte, the media code's low
// byte, the borderless byte, quality index, the two mode parameters and the
// wide-head byte.
TEST(ModeCommand, BytesForPagesOfSeveralModes) {
  struct Case {
    const char* name;
    Job job;
    int32_t mode;
    Bytes params;
  };
  auto job = [](int16_t media, int16_t quality, int16_t borderless, int16_t blackOnly) {
    Job j;
    j.media = media;
    j.quality = quality;
    j.borderless = borderless;
    j.blackOnly = blackOnly;
    return j;
  };
  const Case cases[] = {
      {"borderless mode 3", job(1, 15, 1, 0), 3, {2, 0x01, 0x80, 1, 1, 1, 0}},
      {"black-only mode 11", job(0, 20, 0, 1), 11, {1, 0x00, 0x00, 0, 0, 0, 0}},
      {"black-only mode 13", job(0, 5, 0, 1), 13, {1, 0x00, 0x00, 3, 1, 1, 0}},
      {"colour mode 2", job(0, 10, 0, 0), 2, {0, 0x00, 0x00, 2, 3, 1, 0}},
      {"colour mode 4", job(0, 5, 0, 0), 4, {0, 0x00, 0x00, 3, 1, 1, 0}},
      {"mode 5", job(29, 15, 0, 0), 5, {2, 0x1D, 0x00, 1, 1, 0, 0}},
      {"mode 6", job(18, 10, 0, 0), 6, {2, 0x12, 0x00, 2, 1, 0, 0}},
      {"mode 9", job(36, 10, 0, 0), 9, {2, 0x24, 0x00, 2, 1, 0, 1}},
      {"mode 10", job(26, 0, 0, 0), 10, {2, 0x1A, 0x00, 4, 1, 0, 1}},
      {"borderless mode 15", job(0, 10, 1, 0), 15, {2, 0x00, 0x80, 2, 3, 1, 0}},
      {"unlisted media code", job(0x163, 10, 0, 0), 2, {0, 0x63, 0x00, 2, 3, 1, 0}},
      {"negative media code", job(-2, 15, 0, 0), 1, {0, 0xFE, 0x00, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Host host;
    ASSERT_TRUE(host.startPage(c.job));
    ASSERT_EQ(host.ctx().page.printMode, c.mode);
    resetChunks(host.ctx());
    sendCommand(host.ctx(), 'h');
    ASSERT_EQ(host.ctx().delivery.allocationFailed, 0);
    EXPECT_EQ(test::chainBytes(host.ctx()), concat(header(1, 'h', 7), c.params));
  }
}

TEST_F(ControlCommandTest, ModeCommandFlagBytesForEveryModeAndBorderlessValue) {
  for (int32_t mode = 0; mode <= 15; ++mode) {
    for (int16_t borderless : {0, 1, 2}) {
      for (int32_t colourJob : {0, 1}) {
        test::bindPrintMode(ctx(), mode);
        ctx().job.borderless = borderless;
        ctx().page.colourJob = colourJob;
        const bool wide = mode == 5 || mode == 6 || mode == 9 || mode == 10 || mode == 15;
        const Bytes bytes = sent('h');
        ASSERT_EQ(bytes.size(), 17u);
        SCOPED_TRACE(testing::Message() << "mode " << mode << " borderless " << borderless << " colour " << colourJob);
        EXPECT_EQ(bytes[10], borderless == 1 || wide ? 2 : colourJob == 0 ? 1 : 0);
        EXPECT_EQ(bytes[12], borderless == 1 ? 0x80 : 0);
        EXPECT_EQ(bytes[16], mode == 9 || mode == 10 ? 1 : 0);
      }
    }
  }
}

// A page on which no line held data: exactly H h b r f m N.
TEST(EmptyPageFlush, SendsTheFixedSequenceByteForByte) {
  const uint8_t block[] = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x2A};
  const HostCommandBlock blocks = {0, 6, block, nullptr};
  Job job;  // media code 0, quality index 2, paper 1: print mode 2
  job.quality = 10;
  job.blocks = &blocks;
  test::Host host;
  ASSERT_TRUE(host.startPage(job));
  ASSERT_EQ(host.produce(test::blankLine(0)), OUTPUT_OK);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  Bytes expected;
  expected = concat(expected, header(0, 'H', 0));
  expected = concat(expected, concat(header(1, 'h', 7), {0, 0, 0, 2, 3, 1, 0}));
  expected = concat(expected, concat(header(1, 'b', 1), {0x2A}));
  expected = concat(expected, concat(header(1, 'r', 2), {0x80, 0x00}));
  expected = concat(expected, concat(header(1, 'f', 1), {0x00}));
  expected = concat(expected, concat(header(2, 'm', 3), {0x00, 0x00, 0x00}));
  expected = concat(expected, header(0, 'N', 0));
  EXPECT_EQ(host.delivered(), expected);
  EXPECT_EQ(host.list->count, 1);
}

// Also on pages with edge control (paper sizes 3 and 56), borderless pages
// and pages that count dots: no "x", "v" or "l" and no raster.
TEST(EmptyPageFlush, EveryPrintModeSendsOnlyTheFixedSequence) {
  for (int mode : test::kAllModes) {
    for (int16_t paper : {1, 3, 56}) {
      SCOPED_TRACE(testing::Message() << "print mode " << mode << " paper " << paper);
      test::ProbeScope probe;
      {
        test::Host host;
        Job job = test::jobForMode(mode);
        job.paper = paper;
        ASSERT_TRUE(host.startPage(job));
        ASSERT_EQ(host.ctx().page.printMode, mode);
        ASSERT_EQ(host.flush(), OUTPUT_OK);
        EXPECT_EQ(test::lettersOf(test::parseCommands(host.delivered())), "HhbrfmN");
        for (const auto& store : host.ctx().stores.bandStores)
          for (const auto& group : store.groups) EXPECT_EQ(group.buffer, nullptr);
        ASSERT_EQ(host.complete(), OUTPUT_OK);
      }
      EXPECT_EQ(probe.liveSinceStart(), 0);
    }
  }
}

}  // namespace
}  // namespace inkweave
