// A small host for the tests: opens a context, initialises jobs and pages
// from a few settings, collects the bytes of each delivery and splits a byte
// stream into envelope commands.
#pragma once

#include <inkweave/output.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/context.h"
#include "interface/memory.h"
#include "support/job.h"

namespace inkweave::test {

// Clears any planned allocation failure when it is made and when it ends.
class ProbeScope {
 public:
  ProbeScope();
  ~ProbeScope();
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
  // The n-th allocation from now fails (1 = the next one); with `all`, every
  // allocation from that one on fails.
  void failFromNow(int64_t n, bool all = false);
  void clear();
  // Allocations asked for since the scope began or since the last mark().
  int64_t allocationsSinceMark() const;
  void mark();
  // Blocks allocated and not released since the scope began.
  int64_t liveSinceStart() const;

 private:
  int64_t startLive_;
  int64_t mark_;
};

// One host-side context. Closes the context when it goes out of scope.
class Host {
 public:
  Host();  // opens; check opened() before use
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool opened() const { return handle != nullptr; }
  OutputContext& ctx() const { return *static_cast<OutputContext*>(handle); }
  int16_t state() const { return ctx().callOrder->state; }
  int16_t variant() const { return ctx().callOrder->variant; }

  OutputResult initJob(const Job& job, int32_t modelCode = OUTPUT_INTERFACE_MODEL);
  OutputResult initPage(const Job& job);
  OutputResult produce(const PlaneLineSet& line);
  OutputResult flush();
  OutputResult complete();
  void close();

  // Open, job and page initialisation in one; false when any of them failed.
  bool startPage(const Job& job);

  // The bytes of the last delivered list, `count` entries in order.
  std::vector<uint8_t> delivered() const;

  OutputHandle handle = nullptr;
  ChunkList* list = nullptr;  // written by produce() and flush()
};

// One entry of a delivered list, copied out of its packed record (a packed
// field must not be bound to a reference).
struct Entry {
  const uint8_t* address;
  uint16_t length;
};
Entry entryOf(const ChunkList& list, int k);

// The bytes of a delivered list, `count` entries in order.
std::vector<uint8_t> listBytes(const ChunkList& list);

// The bytes written into the chain since resetChunks, chunk by chunk in
// chain order (the chain must still be locked).
std::vector<uint8_t> chainBytes(const OutputContext& ctx);

// Writes n bytes of `fill` at the end of the chain as a command writer does:
// reserves them (the chunk that holds them becomes the current one) and
// moves its cursor past them. Null when no space could be had.
OutputChunk* writeOutput(OutputContext& ctx, int32_t n, uint8_t fill = 0x11);

// One envelope command of a byte stream.
struct Command {
  uint8_t cls = 0;
  uint8_t letter = 0;
  std::vector<uint8_t> params;
};

// Splits a byte stream into envelope commands. A byte that does not start a
// well-formed envelope (ESC ( z, length >= 5, model code 0x1610, byte 7 zero)
// fails the current test and ends the parse.
std::vector<Command> parseCommands(const std::vector<uint8_t>& bytes);
// The letters of the commands, in order.
std::string lettersOf(const std::vector<Command>& commands);
// The parameters of the `which`-th command with letter `letter` (from 0);
// empty when there is none.
std::vector<uint8_t> paramsOf(const std::vector<Command>& commands, char letter, int which = 0);

// A line whose plane entries are all empty (null data).
PlaneLineSet blankLine(int32_t lineNumber);
// A line with `entries` plane entries, each a run of `width` pixels at `data`.
PlaneLineSet dataLine(int32_t lineNumber, int entries, const uint8_t* data, int16_t width);

}  // namespace inkweave::test
