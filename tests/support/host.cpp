/*
 * Drives the output interface as a host program would and takes apart what it delivers. A Host
 * holds one handle from construction to close; produce and flush set the list that delivered
 * flattens into bytes. parseCommands splits such bytes into commands, which lettersOf and paramsOf
 * then query. ProbeScope arms allocation failures and measures allocations against counts taken
 * when it began or was last marked.
 */
#include "support/host.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interface/chunk_chain.h"

namespace inkweave::test {

// Disarms any failure left set before taking the two baselines.
ProbeScope::ProbeScope() {
  clear();
  startLive_ = allocationProbe().liveBlocks;
  mark_ = allocationProbe().allocations;
}

ProbeScope::~ProbeScope() { clear(); }

void ProbeScope::failFromNow(int64_t n, bool all) {
  // failAt is an absolute allocation number, so `n` counts from this call and not from the mark:
  // after 40 allocations, n = 1 gives 41.
  allocationProbe().failAt = allocationProbe().allocations + n;
  allocationProbe().failAllAfter = all;
}

void ProbeScope::clear() {
  allocationProbe().failAt = 0;
  allocationProbe().failAllAfter = false;
}

int64_t ProbeScope::allocationsSinceMark() const { return allocationProbe().allocations - mark_; }

void ProbeScope::mark() { mark_ = allocationProbe().allocations; }

int64_t ProbeScope::liveSinceStart() const { return allocationProbe().liveBlocks - startLive_; }

// A failed open is recorded without ending the test, which is why startPage checks opened() before
// it goes on.
Host::Host() { EXPECT_EQ(OutputOpen(&handle), OUTPUT_OPENED); }

Host::~Host() { close(); }

OutputResult Host::initJob(const Job& job, int32_t modelCode) {
  const JobSettings settings = makeSettings(job);
  return OutputInitTwo(&handle, &settings, modelCode);
}

OutputResult Host::initPage(const Job& job) {
  const JobSettings settings = makeSettings(job);
  return OutputInitPart(&handle, &settings);
}

OutputResult Host::produce(const PlaneLineSet& line) { return OutputProduceTwo(&handle, &line, &list); }

OutputResult Host::flush() { return OutputFlush(&handle, &list); }

OutputResult Host::complete() { return OutputComplete(&handle, 0); }

void Host::close() {
  if (handle != nullptr) OutputClose(&handle);
  // With the list dropped, delivered() after a close reports a failure instead of reading through
  // the old pointer.
  list = nullptr;
}

bool Host::startPage(const Job& job) {
  return opened() && initJob(job) == OUTPUT_OK && initPage(job) == OUTPUT_OK;
}

std::vector<uint8_t> Host::delivered() const {
  if (list == nullptr) {
    ADD_FAILURE() << "nothing was delivered";
    return {};
  }
  return listBytes(*list);
}

Entry entryOf(const ChunkList& list, int k) {
  const ChunkListEntry* entries = list.entries;
  return {entries[k].address, entries[k].length};
}

std::vector<uint8_t> listBytes(const ChunkList& list) {
  std::vector<uint8_t> bytes;
  for (uint16_t k = 0; k < list.count; ++k) {
    const ChunkListEntry& entry = list.entries[k];
    bytes.insert(bytes.end(), entry.address, entry.address + entry.length);
  }
  return bytes;
}

// Only the bytes from base to cursor count, so space reserved but not yet written is left out.
std::vector<uint8_t> chainBytes(const OutputContext& ctx) {
  std::vector<uint8_t> bytes;
  for (const OutputChunk* chunk = &ctx.delivery.firstChunk; chunk != nullptr; chunk = chunk->nextLocked)
    bytes.insert(bytes.end(), chunk->base, chunk->cursor);
  return bytes;
}

OutputChunk* writeOutput(OutputContext& ctx, int32_t n, uint8_t fill) {
  OutputChunk* chunk = reserveOutput(ctx, n);
  if (chunk == nullptr) return nullptr;
  std::memset(chunk->cursor, fill, static_cast<size_t>(n));
  // Advancing the cursor is what makes the filled bytes part of the chunk, and so of chainBytes.
  // When the reservation fails, null is returned before anything is written.
  chunk->cursor += n;
  return chunk;
}

// The two length bytes, low byte first, count everything after themselves: five fixed bytes, then
// the parameters. A length of 7 thus means two parameters at offsets 10 and 11, and the next
// envelope at 12. Parsing stops at the first bad envelope with a test failure, and the commands
// before it are still returned.
std::vector<Command> parseCommands(const std::vector<uint8_t>& bytes) {
  std::vector<Command> commands;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i < 10 || bytes[i] != 0x1B || bytes[i + 1] != 0x28 || bytes[i + 2] != 0x7A) {
      ADD_FAILURE() << "no envelope at byte " << i;
      break;
    }
    const size_t length = static_cast<size_t>(bytes[i + 3]) | (static_cast<size_t>(bytes[i + 4]) << 8);
    // A length below 5 would put the end of the parameters before their start; one beyond the
    // buffer would read past it.
    if (length < 5 || bytes.size() - i < length + 5 || bytes[i + 5] != 0x16 || bytes[i + 6] != 0x10 ||
        bytes[i + 7] != 0) {
      ADD_FAILURE() << "malformed envelope at byte " << i;
      break;
    }
    Command command;
    command.cls = bytes[i + 8];
    command.letter = bytes[i + 9];
    command.params.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i + 10),
                          bytes.begin() + static_cast<std::ptrdiff_t>(i + 5 + length));
    commands.push_back(std::move(command));
    i += length + 5;
  }
  return commands;
}

std::string lettersOf(const std::vector<Command>& commands) {
  std::string letters;
  for (const Command& command : commands) letters += static_cast<char>(command.letter);
  return letters;
}

std::vector<uint8_t> paramsOf(const std::vector<Command>& commands, char letter, int which) {
  for (const Command& command : commands)
    if (command.letter == static_cast<uint8_t>(letter) && which-- == 0) return command.params;
  return {};
}

PlaneLineSet blankLine(int32_t lineNumber) {
  PlaneLineSet line;
  std::memset(&line, 0, sizeof line);
  line.lineNumber = lineNumber;
  return line;
}

PlaneLineSet dataLine(int32_t lineNumber, int entries, const uint8_t* data, int16_t width) {
  PlaneLineSet line = blankLine(lineNumber);
  for (int k = 0; k < entries; ++k) {
    // Every entry points at the same caller-owned bytes, which must outlive the use of the line.
    line.planes[k].data = data;
    line.planes[k].width = width;
  }
  return line;
}

}  // namespace inkweave::test
