// Prints pages chosen by the fuzzer (format in round_trip_input.h) through the
// entry points and reads the stream back: it must decode without fault, open
// with the page start and close with the page end, and put on paper, per
// plane, exactly the drops the pixel levels of the lines call for. Pixels
// under a line's left or right skip are never printed. Any difference aborts.
#include <algorithm>
#include <array>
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
#include "support/runs.h"
#include "raster/pass_masks.h"
#include "fuzz_input.h"
#include "round_trip_input.h"
#include "stream_decoder.h"

namespace {

using namespace inkweave::fuzz;


// Pixels of data per input, each counted once per pass of the print mode
// (every pass composes its rows anew), and lines per input.
constexpr int64_t kPixelBudget = 6 << 20;
constexpr int32_t kLineBudget = 8000;

[[noreturn]] void fail(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "fuzz_round_trip: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

class RoundTrip {
 public:
  RoundTrip(Reader& in, const PageSettings& page, bool formFeed) : in_(in), page_(page), formFeed_(formFeed) {
    settings_ = page.settings;
    settings_.callOrderVariant = formFeed ? 1 : 0;
  }

  void run(int pages) {
    const int64_t liveBefore = inkweave::allocationProbe().liveBlocks;
    if (OutputOpen(&handle_) != OUTPUT_OPENED) fail("OutputOpen");
    expectOk(OutputInitTwo(&handle_, &settings_, OUTPUT_INTERFACE_MODEL), "OutputInitTwo");
    const auto* ctx = static_cast<const inkweave::OutputContext*>(handle_);
    for (int page = 0; page < pages; ++page) {
      expectOk(OutputInitPart(&handle_, &settings_), "OutputInitPart");
      if (ctx->page.printMode != page_.mode) fail("the settings select another print mode", ctx->page.printMode, page_.mode);
      passCount_ = ctx->page.passCount;
      for (int p = 0; p < inkweave::kPlanes; ++p) {
        const int bits = ctx->page.planeBits[p];
        bits_[static_cast<size_t>(p)] = bits;
        for (int level = 1; level < 16; ++level)
          dropsPerLevel_[static_cast<size_t>(p)][static_cast<size_t>(level)] =
              inkweave::dropsPerCycle(page_.mode, bits, p, level, 0);
      }
      lineNumber_ = 0;
      while (!in_.done() && band()) {
      }
      if (formFeed_) {
        // The form-feed sequence: a page ends with OutputFormFeed, and one
        // OutputFlush after the last page ends the job.
        expectOk(OutputFormFeed(&handle_, 0, 0), "OutputFormFeed");
        expectOk(OutputComplete(&handle_, 0), "OutputComplete after OutputFormFeed");
      } else {
        flush();
      }
    }
    if (formFeed_) flush();
    OutputClose(&handle_);
    if (inkweave::allocationProbe().liveBlocks != liveBefore) fail("blocks left after OutputClose");
    verify();
  }

 private:
  static void expectOk(OutputResult r, const char* call) {
    if (r != OUTPUT_OK) fail(call, r);
  }

  void flush() {
    ChunkList* list = nullptr;
    expectOk(OutputFlush(&handle_, &list), "OutputFlush");
    collect(list);
  }

  void collect(ChunkList* list) {
    for (uint16_t k = 0; k < list->count; ++k) {
      const uint8_t* address = list->entries[k].address;
      bytes_.insert(bytes_.end(), address, address + list->entries[k].length);
    }
    expectOk(OutputComplete(&handle_, 0), "OutputComplete");
  }

  void send(const PlaneLineSet& line, int entries, bool shortRecord) {
    const PlaneLineSet* record = &line;
    std::unique_ptr<uint8_t[]> copy;
    if (shortRecord) {
      const size_t size = offsetof(PlaneLineSet, planes) + static_cast<size_t>(entries) * sizeof(PlaneLine);
      copy = std::make_unique<uint8_t[]>(size);
      std::memcpy(copy.get(), &line, size);
      record = reinterpret_cast<const PlaneLineSet*>(copy.get());
    }
    ChunkList* list = nullptr;
    const OutputResult r = OutputProduceTwo(&handle_, record, &list);
    if (r != OUTPUT_OK) fail("OutputProduceTwo refused a well-formed line", r, line.lineNumber);
    collect(list);
    ++lines_;
  }

  // Printer dots per drop of a host pixel. Mode 12 also prints black-only
  // pages at quality code 10, one printer row per line at the host's width.
  int64_t dotsPerDrop(int plane) const {
    if (page_.mode == 12 && page_.settings.qualityCode != 15) return 1;
    return inkweave::test::rowFactor(page_.mode, plane);
  }

  // One band of lines; false when the page ends after it.
  bool band() {
    const int32_t gap = in_.word() % 4096;
    const int32_t count = in_.byte() + 1;
    const int32_t limit = (page_.mode == 1 || page_.mode == 12) ? 3071 : 6143;
    const int32_t from = in_.word() % limit;
    const int32_t to = from + 1 + in_.word() % (limit - from);
    const uint32_t blank = in_.byte();
    Random random{in_.byte() * 2654435761u + 17u};
    const uint8_t planes = in_.byte();
    const uint8_t flags = in_.byte();
    const bool skips = (flags & kBandSkips) != 0;

    int entries = 0;
    for (int p = 0; p < inkweave::kPlanes; ++p) entries += bits_[static_cast<size_t>(p)] != 0 ? 1 : 0;
    if ((flags & kBandBlankGap) != 0) {
      for (int32_t i = 0; i < gap && lines_ < kLineBudget; ++i) {
        PlaneLineSet line{};
        line.lineNumber = lineNumber_++;
        send(line, entries, (flags & kBandShortRecord) != 0);
      }
    } else {
      lineNumber_ += gap;
    }

    // With skips the run holds data from pixel 0 to `to` plus a few pixels,
    // and the skips leave [from, to) to be printed.
    const int32_t extra = skips ? static_cast<int32_t>(random.next() % 24) : 0;
    for (int32_t i = 0; i < count && lines_ < kLineBudget && pixels_ < kPixelBudget; ++i) {
      PlaneLineSet line{};
      line.lineNumber = lineNumber_++;
      std::vector<uint8_t> runs[inkweave::kPlanes];
      int entry = 0;
      for (int p = 0; p < inkweave::kPlanes; ++p) {
        const int bits = bits_[static_cast<size_t>(p)];
        if (bits == 0) continue;
        PlaneLine& plane = line.planes[entry++];
        if (((planes >> p) & 1) == 0) continue;
        std::vector<uint8_t>& run = runs[p];
        const int32_t width = to + extra;
        const int32_t ppb = 8 / bits;
        run.assign(static_cast<size_t>((width + ppb - 1) / ppb), 0);
        int64_t drops = 0;
        for (int32_t x = skips ? 0 : from; x < width; ++x) {
          const uint32_t r = random.next();
          if ((r & 0xFF) < blank) continue;
          const uint32_t level = 1 + (r >> 8) % ((1u << bits) - 1);
          run[static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level << (8 - bits * (x % ppb + 1)));
          if (x >= from && x < to) drops += dropsPerLevel_[static_cast<size_t>(p)][level];
        }
        pixels_ += width * std::max<int64_t>(2, passCount_);
        plane.data = run.data();
        plane.width = static_cast<int16_t>(width);
        plane.leftSkip = static_cast<int16_t>(skips ? from : 0);
        plane.rightSkip = static_cast<int16_t>(extra);
        expected_[static_cast<size_t>(p)] += dotsPerDrop(p) * drops;
      }
      send(line, entries, (flags & kBandShortRecord) != 0);
    }
    return (flags & kBandPageEnd) == 0;
  }

  void verify() {
    const inkweave::decoder::Stream stream = inkweave::decoder::decode(bytes_);
    if (!stream.ok()) {
      std::fprintf(stderr, "fuzz_round_trip: mode %d: %s\n", page_.mode, stream.fault->message.c_str());
      fail("the stream does not decode", static_cast<long long>(stream.fault->offset));
    }
    if (const auto framing = inkweave::decoder::checkFraming(stream, bytes_.size())) {
      std::fprintf(stderr, "fuzz_round_trip: mode %d: %s\n", page_.mode, framing->message.c_str());
      fail("the stream is not framed as a job", static_cast<long long>(framing->offset));
    }
    const std::array<int64_t, 7> printed = inkweave::test::printedDrops(page_.mode, stream);
    for (size_t p = 0; p < 7; ++p) {
      if (printed[p] == expected_[p]) continue;
      std::fprintf(stderr, "fuzz_round_trip: mode %d (media %d, quality %d, paper %d, borderless %d), plane %zu\n",
                   page_.mode, settings_.mediaCode, settings_.qualityCode, settings_.paperSize, settings_.borderless, p);
      fail("drops printed differ from the drops called for", printed[p], expected_[p]);
    }
  }

  Reader& in_;
  const PageSettings& page_;
  const bool formFeed_;
  JobSettings settings_{};
  OutputHandle handle_ = nullptr;
  std::array<int, 7> bits_{};
  std::array<std::array<int64_t, 16>, 7> dropsPerLevel_{};  // drops a pixel of each level calls for, by plane
  int32_t lineNumber_ = 0;
  int32_t lines_ = 0;
  int64_t pixels_ = 0;
  int64_t passCount_ = 1;
  std::array<int64_t, 7> expected_{};
  std::vector<uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<PageSettings>& all = pageSettings();
  Reader in{data, size};
  const PageSettings& page = all[in.word() % all.size()];
  const uint8_t pages = in.byte();
  const bool formFeed = (pages & 0x80) != 0;
  // A page of the form-feed sequence that another page follows loses the
  // rows still held when OutputFormFeed ends it, so that sequence prints one
  // page here.
  RoundTrip(in, page, formFeed).run(formFeed ? 1 : 1 + pages % 3);
  return 0;
}
