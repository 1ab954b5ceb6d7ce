// Drives the ten entry points with whole call sequences read from bytes (the
// format is in job_input.h): settings of any values, host command-block lists
// (long, cyclic, of any type, with escape sequences cut anywhere), lines of
// any widths, skips and numbers, null records, calls with null handles, and
// allocation failures at chosen points, down to the output chunks of big
// passes.
//
// What must hold: every call returns one of its result codes; a malformed
// line or null record is refused; a delivered list points at readable bytes;
// the bytes a context delivers form a well-formed stream whenever no
// allocation failed; closing leaves no block behind.
//
// Each plane buffer a line passes is allocated at exactly the bytes its width
// needs at the plane's depth, and a short line record at exactly the entries
// the print mode reads, so any read past what the host gave is the library's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <inkweave/output.h>

#include "interface/context.h"
#include "interface/memory.h"
#include "fuzz_input.h"
#include "job_input.h"
#include "stream_decoder.h"

namespace {

using namespace inkweave::fuzz;

[[noreturn]] void fail(const char* what, unsigned value = 0) {
  std::fprintf(stderr, "fuzz_line_calls: %s (0x%X)\n", what, value);
  std::abort();
}

void check(bool condition, const char* what, unsigned value = 0) {
  if (!condition) fail(what, value);
}

bool isResult(OutputResult r) {
  return r == OUTPUT_OK || r == OUTPUT_REFUSED || r == OUTPUT_UNSUPPORTED || r == OUTPUT_NO_MEMORY ||
         r == OUTPUT_BAD_LINE;
}

// Result codes of the calls that take no line: never OUTPUT_BAD_LINE.
bool isSetupResult(OutputResult r) { return isResult(r) && r != OUTPUT_BAD_LINE; }

constexpr int kEntries = 7;
// Pixels sent per input, each counted once per pass of the print mode (every
// pass composes its rows anew): bounds the time of one run.
constexpr int64_t kPixelBudget = 16 << 20;

// One plane entry of a line as the harness builds it.
struct EntryRecipe {
  bool present = false;
  int16_t width = 0;
  int16_t leftSkip = 0;
  int16_t rightSkip = 0;
  uint8_t fill = kFillZero;
  uint8_t seed = 0;
  std::vector<uint8_t> pattern;
};

class JobRun {
 public:
  explicit JobRun(Reader& in) : in_(in) {
    settings_.mediaCode = 0;
    settings_.qualityCode = 10;
    settings_.paperSize = 1;
  }

  void run() {
    open();
    while (!in_.done()) step(static_cast<JobOp>(in_.byte() % kOpCount));
    perCall_ = -1;
    inkweave::allocationProbe().failAt = 0;
    inkweave::allocationProbe().failAllAfter = false;
    close();
  }

 private:
  const inkweave::OutputContext* context() const { return static_cast<const inkweave::OutputContext*>(handle_); }

  // Before every call: a failure planned for each call is set to its
  // allocation of this call.
  void armFailure() {
    inkweave::AllocationProbe& probe = inkweave::allocationProbe();
    if (perCall_ >= 0) probe.failAt = probe.allocations + 1 + perCall_;
  }

  // After every call: note whether an allocation of the call was made to
  // fail.
  void noteFailure() {
    const inkweave::AllocationProbe& probe = inkweave::allocationProbe();
    const int64_t now = probe.allocations;
    if (probe.failAt != 0 && now > allocations_ && now >= probe.failAt &&
        (probe.failAllAfter || probe.failAt > allocations_))
      failed_ = true;
    allocations_ = now;
  }

  void open() {
    stream_.clear();
    failed_ = false;
    allocations_ = inkweave::allocationProbe().allocations;
    handle_ = &sentinel_;  // OutputOpen must overwrite it
    armFailure();
    const OutputResult r = OutputOpen(&handle_);
    noteFailure();
    check(r == OUTPUT_OPENED || r == OUTPUT_OPEN_FAILED, "OutputOpen result", r);
    check((r == OUTPUT_OPENED) == (handle_ != nullptr && handle_ != &sentinel_),
          "OutputOpen handle does not match its result", r);
  }

  void close() {
    OutputClose(&handle_);
    check(handle_ == nullptr, "OutputClose leaves the handle set");
    if (!failed_) {
      const inkweave::decoder::Stream stream = inkweave::decoder::decode(stream_);
      if (!stream.ok()) {
        std::fprintf(stderr, "fuzz_line_calls: delivered stream: %s at offset %zu\n", stream.fault->message.c_str(),
                     stream.fault->offset);
        fail("the delivered bytes do not decode");
      }
    }
    stream_.clear();
  }

  // Reads a delivered list: every entry's bytes are touched and kept.
  void collect(ChunkList* list) {
    check(list != nullptr, "OK without a list");
    const uint16_t count = list->count;
    ChunkListEntry* entries = list->entries;
    check(count == 0 || entries != nullptr, "entries missing");
    for (uint16_t k = 0; k < count; ++k) {
      const uint8_t* address = entries[k].address;
      const uint16_t length = entries[k].length;
      check(length == 0 || address != nullptr, "entry without an address");
      stream_.insert(stream_.end(), address, address + length);
    }
  }

  // Ends a producing call: reads what it delivered and, unless asked not
  // to, completes it.
  void produced(OutputResult r, ChunkList* list, ChunkList* before, bool complete) {
    if (r != OUTPUT_OK) {
      check(list == before, "a failed call changed the host's list variable", r);
      return;
    }
    collect(list);
    if (complete) callComplete();
  }

  void callComplete() {
    armFailure();
    const OutputResult r = OutputComplete(&handle_, 0);
    noteFailure();
    check(isSetupResult(r), "OutputComplete result", r);
  }

  void step(JobOp op) {
    switch (op) {
      case kOpLine: return line();
      case kOpLineBurst: return burst();
      case kOpFlush: return flush(true);
      case kOpComplete: return callComplete();
      case kOpFormFeed: {
        const OutputResult r = OutputFormFeed(&handle_, in_.word(), 0);
        check(r == OUTPUT_OK, "OutputFormFeed result", r);
        return;
      }
      case kOpInitPage: return initPage(&settings_);
      case kOpInitJob: return initJob();
      case kOpSettings: return readSettings();
      case kOpCommandList: return readCommandList();
      case kOpFailAllocation: {
        inkweave::AllocationProbe& probe = inkweave::allocationProbe();
        const uint16_t n = in_.word();
        const uint8_t flags = in_.byte();
        probe.failAllAfter = (flags & kFailAll) != 0;
        perCall_ = (flags & kFailInEveryCall) != 0 ? n % 64 : -1;
        probe.failAt = perCall_ >= 0 ? 0 : probe.allocations + 1 + n;
        return;
      }
      case kOpClearFailure:
        perCall_ = -1;
        inkweave::allocationProbe().failAt = 0;
        inkweave::allocationProbe().failAllAfter = false;
        return;
      case kOpNullRecord: return nullRecord(static_cast<NullKind>(in_.byte() % kNullKindCount));
      case kOpReopen:
        close();
        open();
        return;
      case kOpUnused: {
        const uint32_t a = in_.word();
        const uint32_t b = in_.word();
        check(isResult(OutputInit(a, b)), "OutputInit result");
        check(isResult(OutputProduce(a, b, a ^ b)), "OutputProduce result");
        return;
      }
      case kOpNullHandle: return nullHandles();
      case kOpCount: break;
    }
  }

  void initJob() {
    const uint8_t kind = in_.byte() % 3;
    int32_t model = OUTPUT_INTERFACE_MODEL;
    if (kind == kModelInterfaceHighBits) model += 65536;
    if (kind == kModelRaw) model = in_.signedWord();
    armFailure();
    const OutputResult r = OutputInitTwo(&handle_, &settings_, model);
    noteFailure();
    check(isSetupResult(r), "OutputInitTwo result", r);
  }

  void initPage(const JobSettings* settings) {
    armFailure();
    const OutputResult r = OutputInitPart(&handle_, settings);
    noteFailure();
    check(isSetupResult(r), "OutputInitPart result", r);
    if (settings != nullptr && cyclicList_ && settings->commandBlocks == cyclicHead_)
      check(r == (handle_ != nullptr ? OUTPUT_REFUSED : OUTPUT_NO_MEMORY), "a cyclic block list is not refused", r);
  }

  void flush(bool complete) {
    ChunkList* const before = reinterpret_cast<ChunkList*>(&sentinel_);
    ChunkList* list = before;
    armFailure();
    const OutputResult r = OutputFlush(&handle_, &list);
    noteFailure();
    check(isSetupResult(r), "OutputFlush result", r);
    produced(r, list, before, complete);
  }

  void readSettings() {
    settings_.mediaCode = kMediaCodes[in_.byte() % 16];
    settings_.qualityCode = kQualityCodes[in_.byte() % 5];
    settings_.paperSize = kPaperCodes[in_.byte() % 16];
    const uint8_t flags = in_.byte();
    settings_.borderless = flags & 1;
    settings_.blackOnly = (flags >> 1) & 1;
    settings_.callOrderVariant = (flags >> 2) & 1;
    if ((flags & 8) != 0) {
      settings_.mediaCode = in_.signedWord();
      settings_.qualityCode = in_.signedWord();
      settings_.paperSize = in_.signedWord();
      settings_.borderless = in_.signedWord();
      settings_.blackOnly = in_.signedWord();
      settings_.callOrderVariant = in_.signedWord();
    }
  }

  // Block data of exactly `n` bytes, kept until the input ends.
  const uint8_t* keepBytes(const std::vector<uint8_t>& bytes) {
    blockData_.push_back(std::make_unique<uint8_t[]>(bytes.size()));
    if (!bytes.empty()) std::memcpy(blockData_.back().get(), bytes.data(), bytes.size());
    return blockData_.back().get();
  }

  void readBlock(HostCommandBlock& block) {
    const uint8_t typeKind = in_.byte() % 4;
    block.type = typeKind == 0 ? 0 : typeKind == 1 ? 1 : typeKind == 2 ? -1 : in_.signedWord();
    std::vector<uint8_t> bytes;
    const uint8_t content = in_.byte() % kBlockContentCount;
    switch (content) {
      case kBlockBytes: {
        const uint8_t n = in_.byte();
        for (uint8_t i = 0; i < n; ++i) bytes.push_back(in_.byte());
        break;
      }
      case kBlockQParen:
      case kBlockQBracket: {
        const bool paren = content == kBlockQParen;
        const uint16_t n = in_.word();
        bytes = {0x1B, static_cast<uint8_t>(paren ? '(' : '['), 'q', static_cast<uint8_t>(n & 0xFF),
                 static_cast<uint8_t>(n >> 8), in_.byte()};
        break;
      }
      case kBlockCutEscape: {
        const uint8_t cut = in_.byte() % 6;
        const uint8_t full[] = {0x1B, '(', 'q', 0x01, 0x00, 0x42};
        bytes.assign(full, full + cut);
        break;
      }
      case kBlockLongSkip: {
        const uint16_t n = in_.word();
        bytes = {0x1B, '(', 'x', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8), 0x1B, '(', 'q', 1, 0, 7};
        break;
      }
      case kBlockNullData:
        block.length = in_.signedWord();
        block.data = nullptr;
        return;
      case kBlockNegativeLength:
        block.length = -static_cast<int32_t>(in_.byte()) - 1;
        block.data = keepBytes({0x1B, '(', 'q', 1, 0, 9});
        return;
    }
    block.length = static_cast<int32_t>(bytes.size());
    block.data = keepBytes(bytes);
  }

  void readCommandList() {
    const size_t count = in_.byte() % 16;
    const uint8_t flags = in_.byte();
    const size_t repeat = (flags & kListLong) != 0 ? 64 : 1;
    if (count == 0) {
      settings_.commandBlocks = nullptr;
      cyclicList_ = false;
      return;
    }
    lists_.push_back(std::make_unique<HostCommandBlock[]>(count * repeat));
    HostCommandBlock* blocks = lists_.back().get();
    for (size_t i = 0; i < count; ++i) readBlock(blocks[i]);
    for (size_t i = count; i < count * repeat; ++i) blocks[i] = blocks[i % count];
    const size_t total = count * repeat;
    for (size_t i = 0; i + 1 < total; ++i) blocks[i].next = &blocks[i + 1];
    blocks[total - 1].next = nullptr;
    cyclicList_ = (flags & kListCyclic) != 0;
    if (cyclicList_) blocks[total - 1].next = &blocks[in_.byte() % total];
    settings_.commandBlocks = blocks;
    cyclicHead_ = blocks;
  }

  // Depth of the plane that line entry j stands for in the current print
  // mode; 0 when the mode prints fewer planes (the entry is never read).
  int entryBits(int j) const {
    if (handle_ == nullptr) return 0;
    int entry = 0;
    for (int p = 0; p < inkweave::kPlanes; ++p) {
      if (context()->page.planeBits[p] == 0) continue;
      if (entry++ == j) return context()->page.planeBits[p];
    }
    return 0;
  }

  int modeEntries() const {
    int n = 0;
    while (n < kEntries && entryBits(n) != 0) ++n;
    return n;
  }

  int16_t readWidth() {
    const uint8_t kind = in_.byte();
    if (kind < kWidthRaw) return static_cast<int16_t>(kind * 4 + kind % 4);
    if (kind < kWidthExtreme) return in_.signedWord();
    return kExtremeWidths[kind % 16];
  }

  int16_t skipOf(uint8_t kind, int16_t width) {
    switch (kind) {
      case kSkipMinusOne: return -1;
      case kSkipRaw: return in_.signedWord();
      case kSkipWidth: return width;
      case kSkipPastWidth: return static_cast<int16_t>(width + 1);
      case kSkipMax: return 32767;
      case kSkipMinusWidth: return static_cast<int16_t>(-width);
      default: return static_cast<int16_t>(kind);
    }
  }

  // The line number moved by `step`, wrapping around at the ends of its range.
  int32_t stepped(int32_t step) const {
    return static_cast<int32_t>(static_cast<uint32_t>(lineNumber_) + static_cast<uint32_t>(step));
  }

  int32_t nextLineNumber() {
    const uint8_t kind = in_.byte();
    if (kind < kNumberBack) return lineNumber_ = stepped(kind % 5);
    if (kind < kNumberAbsolute) return lineNumber_ = stepped(-static_cast<int32_t>(in_.byte()));
    if (kind < kNumberExtreme) return lineNumber_ = in_.word();
    return lineNumber_ = kExtremeLineNumbers[kind % 16];
  }

  // Fills a plane buffer of `bytes` bytes at depth `bits`.
  static void fillBuffer(uint8_t* buffer, size_t bytes, int bits, const EntryRecipe& recipe) {
    switch (recipe.fill % 4) {
      case kFillZero: std::memset(buffer, 0, bytes); break;
      case kFillOnes: std::memset(buffer, 0xFF, bytes); break;
      case kFillBytes:
        for (size_t i = 0; i < bytes; ++i) buffer[i] = recipe.pattern.empty() ? 0 : recipe.pattern[i % recipe.pattern.size()];
        break;
      case kFillRandom: {
        Random random{recipe.seed * 2654435761u + 1};
        const uint32_t density = recipe.fill / 4u;  // 0..63: pixels set in 64
        const int ppb = 8 / bits;
        for (size_t i = 0; i < bytes; ++i) {
          uint8_t b = 0;
          for (int k = 0; k < ppb; ++k) {
            const uint32_t r = random.next();
            const uint32_t level = (r % 64 <= density) ? 1 + (r >> 6) % ((1u << bits) - 1) : 0;
            b = static_cast<uint8_t>((b << bits) | level);
          }
          buffer[i] = b;
        }
        break;
      }
    }
  }

  // Sends one line built from `recipes`; checks that a malformed entry the
  // mode reads gets the line refused.
  void sendLine(int32_t number, const EntryRecipe (&recipes)[kEntries], uint8_t flags) {
    PlaneLineSet line{};
    line.lineNumber = number;
    std::unique_ptr<uint8_t[]> buffers[kEntries];
    const int entries = modeEntries();
    bool malformed = number < 0;
    for (int j = 0; j < kEntries; ++j) {
      const EntryRecipe& recipe = recipes[j];
      PlaneLine& plane = line.planes[j];
      plane.width = recipe.width;
      plane.leftSkip = recipe.leftSkip;
      plane.rightSkip = recipe.rightSkip;
      if (!recipe.present) continue;
      const int bits = entryBits(j);
      const size_t bytes =
          (bits == 0 || recipe.width < 0) ? 0 : (static_cast<size_t>(recipe.width) * static_cast<size_t>(bits) + 7) / 8;
      pixels_ += (recipe.width > 0 ? recipe.width : 0) * std::max<int64_t>(1, context() != nullptr ? context()->page.passCount : 1);
      buffers[j] = std::make_unique<uint8_t[]>(bytes);
      if (bits != 0) fillBuffer(buffers[j].get(), bytes, bits, recipe);
      plane.data = buffers[j].get();
      if (j < entries && recipe.width != recipe.leftSkip) {
        const int32_t count = recipe.width - recipe.rightSkip - recipe.leftSkip;
        if (recipe.width < 0 || recipe.leftSkip < 0 || recipe.rightSkip < 0 || count < 0) malformed = true;
      }
    }
    // A short record ends after the entries the mode reads.
    std::unique_ptr<uint8_t[]> shortRecord;
    const PlaneLineSet* record = &line;
    if ((flags & kLineShortRecord) != 0 && handle_ != nullptr) {
      const size_t size = offsetof(PlaneLineSet, planes) + static_cast<size_t>(entries) * sizeof(PlaneLine);
      shortRecord = std::make_unique<uint8_t[]>(size);
      std::memcpy(shortRecord.get(), &line, size);
      record = reinterpret_cast<const PlaneLineSet*>(shortRecord.get());
    }
    ChunkList* const before = reinterpret_cast<ChunkList*>(&sentinel_);
    ChunkList* list = before;
    armFailure();
    const OutputResult r = OutputProduceTwo(&handle_, record, &list);
    noteFailure();
    check(isResult(r), "OutputProduceTwo result", r);
    if (malformed) check(r != OUTPUT_OK, "a malformed line was accepted");
    produced(r, list, before, (flags & kLineNoComplete) == 0);
  }

  void line() {
    const int32_t number = nextLineNumber();
    const uint8_t flags = in_.byte();
    const uint8_t mask = in_.byte();
    EntryRecipe recipes[kEntries];
    for (int j = 0; j < kEntries; ++j) {
      if (((mask >> j) & 1) == 0) continue;
      EntryRecipe& recipe = recipes[j];
      recipe.present = true;
      recipe.width = readWidth();
      const uint8_t skips = in_.byte();
      recipe.leftSkip = skipOf(skips & 15, recipe.width);
      recipe.rightSkip = skipOf(skips >> 4, recipe.width);
      recipe.fill = in_.byte();
      if (recipe.fill % 4 == kFillRandom) recipe.seed = in_.byte();
      if (recipe.fill % 4 == kFillBytes) {
        const uint8_t n = in_.byte();
        for (uint8_t i = 0; i < n; ++i) recipe.pattern.push_back(in_.byte());
      }
      if ((mask >> 7) != 0 && j == 0) recipe.present = false;  // null data with the entry's values set
    }
    if (pixels_ > kPixelBudget) return;
    sendLine(number, recipes, flags);
  }

  // Many generated lines: dense, wide pages whose passes need more than one
  // output chunk.
  void burst() {
    const int count = in_.byte() + 1;
    const int16_t width = static_cast<int16_t>(in_.word() % 6200);
    const uint8_t density = in_.byte();
    const uint8_t seed = in_.byte();
    const uint8_t lineStep = in_.byte() % 4;
    const uint8_t mask = in_.byte();
    const uint8_t flags = in_.byte();
    for (int i = 0; i < count && pixels_ <= kPixelBudget; ++i) {
      EntryRecipe recipes[kEntries];
      for (int j = 0; j < kEntries; ++j) {
        recipes[j].present = ((mask >> j) & 1) != 0;
        recipes[j].width = width;
        recipes[j].fill = static_cast<uint8_t>((density & 0xFC) | kFillRandom);
        recipes[j].seed = static_cast<uint8_t>(seed + i * 7 + j);
      }
      lineNumber_ = stepped(lineStep);
      sendLine(lineNumber_, recipes, flags);
    }
  }

  void nullRecord(NullKind kind) {
    const bool open = handle_ != nullptr;
    const OutputResult refused = open ? OUTPUT_REFUSED : OUTPUT_NO_MEMORY;
    ChunkList* const before = reinterpret_cast<ChunkList*>(&sentinel_);
    ChunkList* list = before;
    PlaneLineSet line{};
    line.lineNumber = lineNumber_;
    OutputResult r = OUTPUT_OK;
    switch (kind) {
      case kNullJobSettings:
        armFailure();
        r = OutputInitTwo(&handle_, nullptr, OUTPUT_INTERFACE_MODEL);
        check(r == refused, "null job settings not refused", r);
        break;
      case kNullPageSettings:
        armFailure();
        r = OutputInitPart(&handle_, nullptr);
        check(r == refused, "null page settings not refused", r);
        break;
      case kNullLine:
        armFailure();
        r = OutputProduceTwo(&handle_, nullptr, &list);
        check(open ? (r == OUTPUT_BAD_LINE || r == OUTPUT_REFUSED) : r == OUTPUT_NO_MEMORY, "null line not refused", r);
        break;
      case kNullListOnLine:
        armFailure();
        r = OutputProduceTwo(&handle_, &line, nullptr);
        check(r == refused, "null list address on a line not refused", r);
        break;
      case kNullListOnFlush:
        armFailure();
        r = OutputFlush(&handle_, nullptr);
        check(r == refused, "null list address on a flush not refused", r);
        break;
      case kNullLineAndList:
        armFailure();
        r = OutputProduceTwo(&handle_, nullptr, nullptr);
        check(r == refused || r == OUTPUT_BAD_LINE, "null line and list not refused", r);
        break;
      case kNullKindCount: break;
    }
    noteFailure();
    check(list == before, "a refused call wrote the list variable");
  }

  // Every entry point with a null handle address and with a handle
  // variable that holds null.
  void nullHandles() {
    OutputHandle empty = nullptr;
    ChunkList* list = nullptr;
    PlaneLineSet line{};
    for (OutputHandle* h : {static_cast<OutputHandle*>(nullptr), &empty}) {
      check(isSetupResult(OutputInitTwo(h, &settings_, OUTPUT_INTERFACE_MODEL)), "OutputInitTwo, null handle");
      check(isSetupResult(OutputInitPart(h, &settings_)), "OutputInitPart, null handle");
      check(isResult(OutputProduceTwo(h, &line, &list)), "OutputProduceTwo, null handle");
      check(isSetupResult(OutputFlush(h, &list)), "OutputFlush, null handle");
      check(isSetupResult(OutputComplete(h, 0)), "OutputComplete, null handle");
      check(OutputFormFeed(h, 0, 0) == OUTPUT_OK, "OutputFormFeed, null handle");
      OutputClose(h);
    }
    check(OutputOpen(nullptr) == OUTPUT_OPEN_FAILED, "OutputOpen of a null address");
    check(list == nullptr && empty == nullptr, "a call with a null handle wrote through it");
  }

  Reader& in_;
  OutputHandle handle_ = nullptr;
  JobSettings settings_{};
  int32_t lineNumber_ = 0;
  int64_t pixels_ = 0;
  bool failed_ = false;  // an allocation failed since the context was opened
  int64_t allocations_ = 0;  // the probe's count after the last call
  int perCall_ = -1;  // the allocation of every call that fails (0: the first); -1: none
  bool cyclicList_ = false;
  const HostCommandBlock* cyclicHead_ = nullptr;
  std::vector<uint8_t> stream_;
  std::vector<std::unique_ptr<uint8_t[]>> blockData_;
  std::vector<std::unique_ptr<HostCommandBlock[]>> lists_;
  uint64_t sentinel_ = 0;  // the list variable's value before a call
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inkweave::allocationProbe().failAt = 0;
  inkweave::allocationProbe().failAllAfter = false;
  const int64_t liveBefore = inkweave::allocationProbe().liveBlocks;
  {
    Reader in{data, size};
    JobRun(in).run();
  }
  if (inkweave::allocationProbe().liveBlocks != liveBefore) fail("blocks left after OutputClose");
  return 0;
}
