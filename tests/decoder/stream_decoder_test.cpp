#include "stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "commands/envelope.h"
#include "commands/run_length.h"

namespace inkweave::decoder {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSeparator = {0xE2, 0x00, 0x80};

Bytes command(uint8_t letter, const Bytes& params) {
  const size_t length = 5 + params.size();
  const uint8_t head[] = {0x1B, 0x28, 0x7A, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                          0x16, 0x10, 0x00, commandClass(letter), letter};
  // Sized once and filled: GCC 12 at -O3 misreads a range insert at the end
  // of the 10-byte vector as writing past it.
  Bytes out(std::size(head) + params.size());
  std::copy(params.begin(), params.end(), std::copy(std::begin(head), std::end(head), out.begin()));
  return out;
}

Bytes feed(uint8_t letter, int32_t value) {
  return command(letter, {static_cast<uint8_t>(value % 256), static_cast<uint8_t>(value / 256), 0});
}

Bytes geometry(int16_t start, int16_t end, int32_t blocks) {
  const auto s = static_cast<uint16_t>(start);
  const auto e = static_cast<uint16_t>(end);
  return command('o', {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(e & 0xFF),
                       static_cast<uint8_t>(e >> 8), 7, 1, 4, 4, static_cast<uint8_t>(blocks), 0});
}

Bytes headSlot(uint8_t slotCode, int parity, int32_t height) {
  return command('p', {static_cast<uint8_t>((parity == 0 ? 0x10 : 0x20) | slotCode), 0,
                       static_cast<uint8_t>(height / 32)});
}

// One entry's raster as the pass encoder sends it: the whole block, or for the
// last block only its columns up to the last nonzero 16-column unit.
Bytes entryCode(const uint8_t* block, int32_t rows, bool last) {
  const int32_t columns = last ? trimmedColumns(block, rows) : 128;
  Bytes out(static_cast<size_t>(32 * rows));
  out.resize(static_cast<size_t>(runLengthEncode(out.data(), block, columns * rows / 8)));
  out.insert(out.end(), kSeparator.begin(), kSeparator.end());
  return out;
}

struct TestEntry {
  uint8_t slotCode;
  int parity;
  Bytes buffer;  // blocks x g bytes, empty for an entry without data
};

// "o", the "p" commands and one "s" per block for the given entries.
std::vector<Bytes> passCommands(int16_t start, int16_t end, int32_t height, int32_t blocks,
                                const std::vector<TestEntry>& entries) {
  std::vector<Bytes> out = {geometry(start, end, blocks)};
  for (const TestEntry& e : entries) out.push_back(headSlot(e.slotCode, e.parity, height));
  const int32_t rows = height / 2;
  const size_t g = static_cast<size_t>(16 * rows);
  for (int32_t k = 0; k < blocks; ++k) {
    Bytes data;
    for (const TestEntry& e : entries) {
      const Bytes code = e.buffer.empty() ? kSeparator : entryCode(e.buffer.data() + k * g, rows, k == blocks - 1);
      data.insert(data.end(), code.begin(), code.end());
    }
    out.push_back(command('s', data));
  }
  return out;
}

Bytes join(const std::vector<Bytes>& commands) {
  Bytes out;
  for (const Bytes& c : commands) out.insert(out.end(), c.begin(), c.end());
  return out;
}

size_t offsetOf(const std::vector<Bytes>& commands, size_t index) {
  size_t offset = 0;
  for (size_t i = 0; i < index; ++i) offset += commands[i].size();
  return offset;
}

Bytes sparseBuffer(std::mt19937& rng, size_t size, size_t usedBytes) {
  Bytes out(size, 0);
  for (size_t i = 0; i < usedBytes; ++i) {
    if (rng() % 5 == 0) out[i] = static_cast<uint8_t>(rng());
  }
  return out;
}

int64_t popcount(const Bytes& bytes) {
  int64_t n = 0;
  for (uint8_t b : bytes) n += std::popcount(b);
  return n;
}

TEST(DecodeFeed, InvertsTheSignedSplitForEverySixteenBitValue) {
  for (int32_t v = -32768; v <= 32767; ++v) {
    const FeedValue f = decodeFeed(static_cast<uint8_t>(v % 256), static_cast<uint8_t>(v / 256));
    if (v >= -255 && v <= -1) {
      // Written exactly as v + 256 is: the pair reads as that, flagged.
      ASSERT_EQ(f.value, v + 256) << v;
      ASSERT_TRUE(f.ambiguous) << v;
    } else {
      ASSERT_EQ(f.value, v) << v;
      ASSERT_EQ(f.ambiguous, v >= 1 && v <= 255) << v;
    }
  }
  EXPECT_EQ(decodeFeed(0xD4, 0xFF).value, -300);
}

// A two-page stream: a forward pass with two head slots, one parity of which
// sends no data, then feeds, a reverse pass, the reports and the page ends.
class ValidStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(7);
    const size_t g1 = 16 * 64;  // 128-row pass
    firstEntries = {
        {2, 0, sparseBuffer(rng, 3 * g1, 3 * g1)},
        {2, 1, sparseBuffer(rng, 3 * g1, 2 * g1 + 300)},  // last block trimmed
        {1, 0, sparseBuffer(rng, 3 * g1, g1 + 5)},        // last block all zero
        {1, 1, {}},
    };
    const size_t g2 = 16 * 32;  // 64-row pass
    secondEntries = {{0, 0, sparseBuffer(rng, 2 * g2, 2 * g2)}, {0, 1, sparseBuffer(rng, 2 * g2, g2 + 64)}};
    // One known dot past entry 2's random bytes: row 5, output byte 17 (unit
    // 8, its second byte), second dot from the left.
    firstEntries[2].buffer[8 * 128 + 2 * 5 + 1] = 0x40;

    commands = {command('H', {}), feed('m', 796)};
    for (const Bytes& c : passCommands(792, 1615, 128, 3, firstEntries)) commands.push_back(c);
    commands.push_back(feed('n', 40));
    commands.push_back(feed('n', -300));
    for (const Bytes& c : passCommands(400, 100, 64, 2, secondEntries)) commands.push_back(c);
    commands.push_back(command('l', {3, 9}));
    commands.push_back(command('v', {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    commands.push_back(command('N', {}));
    commands.push_back(command('H', {}));
    commands.push_back(feed('m', 1000));
    commands.push_back(command('N', {}));
    bytes = join(commands);
  }

  std::vector<TestEntry> firstEntries;
  std::vector<TestEntry> secondEntries;
  std::vector<Bytes> commands;
  Bytes bytes;
};

TEST_F(ValidStream, ListsEveryCommandWithItsOffset) {
  const Stream s = decode(bytes);
  ASSERT_TRUE(s.ok()) << s.fault->message << " at " << s.fault->offset;
  ASSERT_EQ(s.commands.size(), commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(s.commands[i].offset, offsetOf(commands, i));
    EXPECT_EQ(s.commands[i].letter, commands[i][9]);
    EXPECT_EQ(s.commands[i].commandClass, commands[i][8]);
    EXPECT_EQ(s.commands[i].params, Bytes(commands[i].begin() + 10, commands[i].end()));
  }
  ASSERT_EQ(s.feeds.size(), 4u);
  EXPECT_EQ(s.feeds[2].feed.value, -300);
  EXPECT_EQ(s.feeds[3].feed.value, 1000);
  ASSERT_EQ(s.densityReports.size(), 1u);
  EXPECT_EQ(s.densityReports[0].segment, 3);
  EXPECT_EQ(s.densityReports[0].value, 9);
  ASSERT_EQ(s.inkEstimates.size(), 1u);
  EXPECT_EQ(s.inkEstimates[0].value, 0x12345678u);
}

TEST_F(ValidStream, DecodesPassesToTheirBuffers) {
  const Stream s = decode(bytes);
  ASSERT_TRUE(s.ok()) << s.fault->message << " at " << s.fault->offset;
  ASSERT_EQ(s.passes.size(), 2u);

  const Pass& first = s.passes[0];
  EXPECT_EQ(first.startColumn, 792);
  EXPECT_EQ(first.endColumn, 1615);
  EXPECT_EQ(first.direction, 0);
  EXPECT_EQ(first.height, 128);
  EXPECT_EQ(first.blocks, 3);
  EXPECT_EQ(first.feed, 796);
  EXPECT_EQ(first.page, 0);
  EXPECT_EQ(first.rowBytes(), 48);
  EXPECT_EQ(s.commands[first.firstRaster].letter, 's');

  const Pass& second = s.passes[1];
  EXPECT_EQ(second.direction, 1);
  EXPECT_EQ(second.height, 64);
  EXPECT_EQ(second.feed, 796 + 40 - 300);

  const std::vector<TestEntry>* sent[2] = {&firstEntries, &secondEntries};
  for (size_t p = 0; p < 2; ++p) {
    const Pass& pass = s.passes[p];
    const PassRaster raster = decodeRaster(s, pass);
    ASSERT_EQ(pass.entries.size(), sent[p]->size());
    for (size_t e = 0; e < pass.entries.size(); ++e) {
      const TestEntry& want = (*sent[p])[e];
      EXPECT_EQ(pass.entries[e].slotCode, want.slotCode);
      EXPECT_EQ(pass.entries[e].parity, want.parity);
      // The buffer holds the decoded bytes: the sent buffer up to where the
      // data stops, the rest of which is zero and not stored.
      const Bytes& stored = raster.buffers[e];
      const Bytes& sentBuffer = want.buffer;
      ASSERT_LE(stored.size(), sentBuffer.size()) << "pass " << p << " entry " << e;
      EXPECT_EQ(stored, Bytes(sentBuffer.begin(), sentBuffer.begin() + static_cast<std::ptrdiff_t>(stored.size())))
          << "pass " << p << " entry " << e;
      EXPECT_EQ(popcount(Bytes(sentBuffer.begin() + static_cast<std::ptrdiff_t>(stored.size()), sentBuffer.end())), 0)
          << "pass " << p << " entry " << e;
      EXPECT_EQ(pass.entries[e].dots, popcount(sentBuffer));
      EXPECT_EQ(pass.entries[e].hasData, popcount(sentBuffer) != 0);
    }
  }

  const PassRaster raster = decodeRaster(s, first);
  EXPECT_EQ(raster.outputByte(2, 5, 17), 0x40);
  EXPECT_TRUE(raster.dot(2, 5, 17 * 8 + 1));
  EXPECT_FALSE(raster.dot(2, 5, 17 * 8));
  EXPECT_EQ(raster.outputByte(2, 4, 17), 0);
  // Whole blocks and a trimmed last block; whole blocks and an all-zero last
  // block; no data at all. What is not stored reads as zero.
  const size_t g1 = static_cast<size_t>(first.blockBytes());
  EXPECT_EQ(raster.buffers[0].size(), 3 * g1);
  EXPECT_EQ(raster.buffers[1].size() % static_cast<size_t>(first.stride()), 0u);
  EXPECT_GT(raster.buffers[1].size(), 2 * g1);
  EXPECT_LT(raster.buffers[1].size(), 3 * g1);
  EXPECT_EQ(raster.buffers[2].size(), 2 * g1);
  EXPECT_TRUE(raster.buffers[3].empty());
  EXPECT_EQ(raster.outputByte(2, first.rowsPerParity() - 1, first.rowBytes() - 1), 0);
  EXPECT_EQ(raster.outputByte(3, first.rowsPerParity() - 1, first.rowBytes() - 1), 0);
}

TEST(DecodeStream, EntryWithoutDataIsOnlyItsSeparator) {
  const std::vector<Bytes> commands = {geometry(0, 100, 1), headSlot(0, 0, 64), command('s', kSeparator)};
  const Stream s = decode(join(commands));
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s.passes[0].entries[0].hasData);
  EXPECT_EQ(s.passes[0].entries[0].dots, 0);
}

struct FaultCase {
  std::string name;
  std::vector<Bytes> commands;
  size_t command;  // the command holding the fault
  size_t byte;     // offset of the fault inside that command
  FaultKind kind;
};

Bytes with(Bytes bytes, size_t index, uint8_t value) {
  bytes[index] = value;
  return bytes;
}

Bytes cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 64-row pass (32 rows per parity, g = 512, units of 64 bytes) with one
// entry, whose raster commands the cases below write by hand.
std::vector<Bytes> smallPass(std::vector<Bytes> rasterData, int32_t blocks) {
  std::vector<Bytes> out = {command('H', {}), geometry(0, 200, blocks), headSlot(3, 0, 64)};
  for (const Bytes& d : rasterData) out.push_back(command('s', d));
  return out;
}

std::vector<Bytes> followedBy(std::vector<Bytes> commands, const Bytes& next) {
  commands.push_back(next);
  return commands;
}

// Run-length code of n zero bytes, in 128-byte repeat runs.
Bytes zeros(int n) {
  Bytes out;
  // A count byte and a zero: a repeat of 257 - count zeros, or with count 0
  // one literal zero.
  const auto run = [&out](uint8_t count) {
    out.push_back(count);
    out.push_back(0x00);
  };
  for (; n >= 128; n -= 128) run(0x81);
  if (n >= 2) run(static_cast<uint8_t>(257 - n));
  if (n == 1) run(0x00);
  return out;
}

TEST(DecodeStream, ReportsTheFirstFaultAtItsOffset) {
  const Bytes h = command('H', {});
  const Bytes n = command('N', {});
  const Bytes full = cat({zeros(512), kSeparator});
  const std::vector<FaultCase> cases = {
      {"bad ESC", {h, with(n, 0, 0x1C)}, 1, 0, FaultKind::BadEnvelope},
      {"bad z", {h, with(n, 2, 0x7B)}, 1, 2, FaultKind::BadEnvelope},
      {"bad model byte", {h, with(n, 6, 0x11)}, 1, 6, FaultKind::BadEnvelope},
      {"byte 7 set", {h, with(n, 7, 1)}, 1, 7, FaultKind::BadEnvelope},
      {"wrong class for N", {h, with(n, 8, 1)}, 1, 8, FaultKind::BadClass},
      {"wrong class for s", {h, with(command('s', {}), 8, 1)}, 1, 8, FaultKind::BadClass},
      {"length below 5", {h, with(n, 3, 4)}, 1, 3, FaultKind::BadLength},
      {"wrong length for m", {h, command('m', {0x10, 0, 0, 0})}, 1, 3, FaultKind::BadLength},
      {"wrong length for o", {h, command('o', Bytes(9, 0))}, 1, 3, FaultKind::BadLength},
      {"header cut short", {h, cut(n, 6)}, 1, 0, FaultKind::Truncated},
      {"parameters cut short", {h, cut(feed('m', 5), 12)}, 1, 0, FaultKind::Truncated},
      {"feed byte 2 set", {h, with(feed('m', 5), 12, 1)}, 1, 12, FaultKind::BadParameter},
      {"bad head slot byte", {h, geometry(0, 1, 1), with(headSlot(0, 0, 64), 10, 0x30)}, 2, 10,
       FaultKind::BadParameter},
      {"head slot announced twice", {h, geometry(0, 1, 1), headSlot(0, 0, 64), headSlot(0, 0, 64)}, 3, 10,
       FaultKind::BadParameter},
      {"heights differ", {h, geometry(0, 1, 1), headSlot(0, 0, 64), headSlot(0, 1, 128)}, 3, 12,
       FaultKind::BadParameter},
      {"bad phase bytes", {h, geometry(0, 1, 1), command('i', {0xC0, 0x13, 1})}, 2, 11, FaultKind::BadParameter},
      {"raster outside a pass", {h, command('s', kSeparator)}, 1, 0, FaultKind::BadSequence},
      {"head slot after raster", {h, geometry(0, 1, 2), headSlot(0, 0, 64), command('s', full), headSlot(0, 1, 64)},
       4, 0, FaultKind::BadSequence},
      {"pass ends early", followedBy(smallPass({full}, 2), n), 4, 0, FaultKind::BadSequence},
      {"more raster than blocks", smallPass({full, full}, 1), 4, 0, FaultKind::BadSequence},
      {"count byte 0x80", smallPass({cat({zeros(256), {0x80, 0x00}, zeros(254), kSeparator}), full}, 2), 3, 10 + 4,
       FaultKind::BadRunLength},
      {"literal past the end", smallPass({{0x05, 1, 2}}, 1), 3, 10, FaultKind::BadRunLength},
      {"repeat past the end", smallPass({cat({zeros(128), {0xF0}})}, 1), 3, 12, FaultKind::BadRunLength},
      {"block decodes short", smallPass({cat({zeros(510), kSeparator}), full}, 2), 3, 10, FaultKind::BadBlockSize},
      {"block decodes long", smallPass({cat({zeros(512), {0xFF, 0x00}, kSeparator}), full}, 2), 3, 10 + 8,
       FaultKind::BadBlockSize},
      {"last block not whole units", smallPass({cat({zeros(100), kSeparator})}, 1), 3, 10, FaultKind::BadBlockSize},
      {"data in some blocks only", smallPass({kSeparator, full, kSeparator}, 3), 4, 10, FaultKind::BadBlockSize},
      {"missing separator", smallPass({zeros(512)}, 1), 3, 10 + 8, FaultKind::MissingSeparator},
      {"bytes after the last entry", smallPass({cat({full, {0xFF, 0x00}})}, 1), 3, 10 + 11,
       FaultKind::TrailingData},
  };
  for (const FaultCase& c : cases) {
    const Stream s = decode(join(c.commands));
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.fault->kind, c.kind) << c.name << ": " << s.fault->message;
    EXPECT_EQ(s.fault->offset, offsetOf(c.commands, c.command) + c.byte) << c.name << ": " << s.fault->message;
    EXPECT_FALSE(s.fault->message.empty()) << c.name;
  }
}

TEST(DecodeStream, StreamEndingInsideAPassIsAFault) {
  const std::vector<Bytes> commands = smallPass({cat({zeros(512), kSeparator})}, 2);
  const Bytes bytes = join(commands);
  const Stream s = decode(bytes);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.fault->kind, FaultKind::BadSequence);
  EXPECT_EQ(s.fault->offset, bytes.size());
  // What came before the fault is still there.
  EXPECT_EQ(s.commands.size(), commands.size());
  EXPECT_EQ(s.passes.size(), 1u);
}

// A pass of `blocks` blocks and 8160 head rows (height code 255: g = 65 280
// bytes) whose entries all announce data: `data` is each block's run-length
// code for entry 0; the other seven entries send only their separators.
std::vector<Bytes> tallPass(int32_t blocks, const Bytes& data) {
  std::vector<Bytes> out = {geometry(0, 100, blocks)};
  for (uint8_t slot = 0; slot < 4; ++slot) {
    for (int parity = 0; parity < 2; ++parity) out.push_back(headSlot(slot, parity, 255 * 32));
  }
  Bytes raster = cat({data, kSeparator});
  for (int e = 1; e < 8; ++e) raster.insert(raster.end(), kSeparator.begin(), kSeparator.end());
  for (int32_t k = 0; k < blocks; ++k) out.push_back(command('s', raster));
  return out;
}

std::vector<Bytes> page(std::initializer_list<std::vector<Bytes>> passes, int repeat = 1) {
  std::vector<Bytes> out = {command('H', {})};
  for (int i = 0; i < repeat; ++i) {
    for (const std::vector<Bytes>& pass : passes) out.insert(out.end(), pass.begin(), pass.end());
  }
  out.push_back(command('N', {}));
  return out;
}

// A geometry that declares far more raster than the commands carry keeps to
// what the run-length data decodes to: a repeat run of two bytes stands for
// at most 128 bytes, a literal run of c + 2 bytes for c + 1, so no pass holds
// more than 64 bytes for each raster byte, however many blocks and rows it
// names. Before, one 8.8 KB pass of empty entries filled 127 MiB with zeros.
TEST(DecodeRaster, HoldsNoMoreThanItsRunLengthDataDecodesTo) {
  struct Case {
    std::string name;
    std::vector<Bytes> commands;
    size_t passes;
    size_t stored;  // bytes of every pass's buffers together
  };
  const size_t g = 65280;
  const std::vector<Case> cases = {
      {"255 blocks of empty entries", page({tallPass(255, {})}), 1, 0},
      {"40 such passes", page({tallPass(255, {})}, 40), 40, 0},
      {"a last block of one unit", page({tallPass(1, zeros(8160))}), 1, 8160},
      {"255 whole blocks", page({tallPass(255, zeros(65280))}), 1, 255 * g},
  };
  for (const Case& c : cases) {
    const Bytes bytes = join(c.commands);
    const Stream s = decode(bytes);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.fault->message;
    ASSERT_EQ(s.passes.size(), c.passes) << c.name;
    size_t rasterBytes = 0;
    for (const Command& command : s.commands) {
      if (command.letter == 's') rasterBytes += command.params.size();
    }
    size_t stored = 0;
    for (const Pass& pass : s.passes) {
      ASSERT_EQ(pass.blockBytes(), static_cast<int32_t>(g)) << c.name;
      const PassRaster raster = decodeRaster(s, pass);
      ASSERT_EQ(raster.buffers.size(), 8u) << c.name;
      for (const Bytes& buffer : raster.buffers) stored += buffer.size();
      // The far corner of an entry without data reads as blank.
      EXPECT_EQ(raster.outputByte(7, raster.rowsPerParity - 1, raster.rowBytes - 1), 0) << c.name;
    }
    EXPECT_EQ(stored, c.stored) << c.name;
    EXPECT_LE(stored, 64 * rasterBytes) << c.name;
  }
}

// 65 538 feeds of +32767 come to 2 147 483 646 units, one short of the
// largest 32-bit value; as many again before the next pass go past it.
TEST(DecodeStream, FeedTotalsGoPastThirtyTwoBits) {
  const Bytes one = feed('n', 32767);
  Bytes feeds;
  feeds.reserve(65538 * one.size());
  for (int i = 0; i < 65538; ++i) feeds.insert(feeds.end(), one.begin(), one.end());
  const std::vector<Bytes> pass = {geometry(0, 200, 1), headSlot(3, 0, 64), command('s', cat({zeros(64), kSeparator}))};
  const Bytes bytes = cat({command('H', {}), feeds, join(pass), feeds, join(pass), command('N', {})});
  const Stream s = decode(bytes);
  ASSERT_TRUE(s.ok()) << s.fault->message;
  ASSERT_EQ(s.feeds.size(), 2u * 65538);
  ASSERT_EQ(s.passes.size(), 2u);
  EXPECT_EQ(s.passes[0].feed, int64_t{65538} * 32767);
  EXPECT_EQ(s.passes[1].feed, int64_t{2} * 65538 * 32767);
}

}  // namespace
}  // namespace inkweave::decoder
