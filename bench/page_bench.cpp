// Whole pages through the ten entry points, as a host prints them: Letter
// pages at 600 dpi in every printed plane, from OutputOpen to OutputClose.
//
// Every benchmark also times, in the same run and between its iterations, a
// floor for the same page: the work no module could skip. For a page of data
// that is reading the page's input once per pass of the mode's cycle and
// writing its output once, each with memcpy into a buffer of the same size;
// for blank bytes (lines or columns handed over with planes present but all
// zero) it is scanning them once. Counters:
//   page_ms, floor_ms   mean time of one page and of its floor
//   ratio               page time / floor time
//   ns_per_in_byte      page time per byte of host raster taken in
//   peak_MB             the most memory one context held at once (where the
//                       allocation counter is built in: bench/alloc_counter.h)
//   in_bytes, out_bytes host raster taken in, printer bytes delivered
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <inkweave/output.h>

#include "alloc_counter.h"
#ifdef INKWEAVE_BENCH_DECODER
#include "stream_decoder.h"
#endif
#include "bench_random.h"

namespace {

using inkweave::bench::Xorshift64;
using Clock = std::chrono::steady_clock;

// What a host knows of a print mode: the settings that select it on plain
// paper without edge control, the depths of the planes it prints and the
// passes of its cycle (how often each stored row is printed over).
struct ModeHost {
  int32_t mode;
  int16_t mediaCode;
  int16_t qualityCode;
  int16_t blackOnly;
  int16_t borderless;
  std::array<int16_t, 7> planeBits;  // bits per pixel of planes 0..6, 0 = not printed
  int32_t passes;
};

// mode, media code, quality code, black only, borderless, bits per pixel of planes 0..6, passes
constexpr ModeHost kModeHosts[] = {
    {0, 0, 20, 0, 0, {1, 1, 1, 1, 0, 0, 0}, 1},   {1, 0, 15, 0, 0, {1, 1, 1, 1, 0, 0, 0}, 1},
    {2, 0, 10, 0, 0, {2, 2, 2, 1, 0, 0, 0}, 2},   {3, 7, 10, 0, 0, {2, 2, 2, 1, 0, 0, 0}, 2},
    {4, 0, 5, 0, 0, {4, 4, 4, 1, 0, 0, 0}, 8},    {5, 29, 15, 0, 0, {4, 4, 4, 0, 0, 0, 0}, 4},
    {6, 15, 10, 0, 0, {4, 4, 4, 0, 0, 0, 0}, 6},  {7, 1, 5, 0, 0, {2, 2, 2, 1, 0, 0, 0}, 6},
    {8, 0, 5, 0, 1, {4, 4, 4, 0, 0, 0, 0}, 8},    {9, 15, 5, 0, 0, {0, 0, 0, 0, 4, 4, 4}, 12},
    {10, 26, 0, 0, 0, {0, 0, 0, 0, 4, 4, 4}, 16}, {11, 0, 20, 1, 0, {0, 0, 0, 1, 0, 0, 0}, 1},
    {12, 0, 15, 1, 0, {0, 0, 0, 1, 0, 0, 0}, 1},  {13, 0, 5, 1, 0, {0, 0, 0, 1, 0, 0, 0}, 4},
    {15, 0, 10, 0, 1, {2, 2, 2, 0, 0, 0, 0}, 2},
};

constexpr int16_t kLetterPaper = 1;
constexpr int32_t kPageRows = 6600;      // 11 inches at 600 dpi
constexpr int32_t kPageWidth = 5100;     // 8.5 inches at 600 dpi
constexpr int32_t kDoubledWidth = 3000;  // widest round width that fits when pixels are doubled
// The strip of the narrow-column page: a tenth of the width, in the middle.
constexpr int32_t kStripFrom = 2304;
constexpr int32_t kStripPixels = 512;

const ModeHost* hostFor(int64_t mode) {
  for (const ModeHost& host : kModeHosts)
    if (host.mode == mode) return &host;
  return nullptr;
}

// The two-row modes take every host line for two rows of 1/600 inch; in
// modes 1 and 12 they double every pixel's width as well.
bool twoRowMode(int32_t mode) { return mode == 0 || mode == 1 || mode == 11 || mode == 12; }
bool widthDoubling(int32_t mode) { return mode == 1 || mode == 12; }

// What the page's lines hold.
enum class Shape {
  Dense,         // random levels in every pixel of every line
  Blank,         // every line's planes present, every byte 0
  TenthLines,    // random levels on every tenth line, the others blank
  NarrowColumn,  // random levels in a strip of a tenth of the width, 0 beside it
};

// A stretch of the page's raster that the floor reads.
struct Span {
  const uint8_t* data;
  size_t bytes;
};

// A page of host lines, prepared once: the packed runs, the line records that
// point into them, and the spans of data and of blank bytes.
struct Page {
  std::vector<uint8_t> raster;
  std::vector<PlaneLineSet> lines;
  std::vector<Span> data;
  std::vector<Span> blank;
  size_t dataBytes = 0;
  int64_t inputBytes = 0;
};

// Fills `bytes` at `out` with random levels over a plane's depth; bits past
// `bitCount` stay 0.
void fillRandom(Xorshift64& rng, uint8_t* out, size_t bytes, int32_t bitCount) {
  rng.fill(out, bytes);
  if (bitCount % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bitCount % 8));
}

// A page of `rowMultiple` pages' length (in 600-dpi rows) of the given shape.
Page makePage(const ModeHost& host, Shape shape, int32_t rowMultiple, uint64_t seed) {
  const int32_t lineCount = rowMultiple * (twoRowMode(host.mode) ? kPageRows / 2 : kPageRows);
  const int32_t width = widthDoubling(host.mode) ? kDoubledWidth : kPageWidth;
  std::vector<int16_t> printedBits;
  for (const int16_t bits : host.planeBits)
    if (bits != 0) printedBits.push_back(bits);

  size_t lineBytes = 0;
  for (const int16_t bits : printedBits) lineBytes += static_cast<size_t>((width * bits + 7) / 8);
  Page page;
  page.raster.assign(lineBytes * static_cast<size_t>(lineCount), 0);
  page.lines.resize(static_cast<size_t>(lineCount));
  page.inputBytes = static_cast<int64_t>(page.raster.size());

  auto addSpan = [](std::vector<Span>& spans, const uint8_t* data, size_t bytes) {
    if (bytes == 0) return;
    if (!spans.empty() && spans.back().data + spans.back().bytes == data) {
      spans.back().bytes += bytes;
    } else {
      spans.push_back({data, bytes});
    }
  };
  Xorshift64 rng(seed);
  uint8_t* cursor = page.raster.data();
  for (int32_t n = 0; n < lineCount; ++n) {
    PlaneLineSet& line = page.lines[static_cast<size_t>(n)];
    line = PlaneLineSet{};
    line.lineNumber = n;
    const bool dataLine =
        shape == Shape::Dense || shape == Shape::NarrowColumn || (shape == Shape::TenthLines && n % 10 == 0);
    for (size_t j = 0; j < printedBits.size(); ++j) {
      const int32_t bitCount = width * printedBits[j];
      const auto bytes = static_cast<size_t>((bitCount + 7) / 8);
      if (shape == Shape::NarrowColumn) {
        const auto from = static_cast<size_t>(kStripFrom * printedBits[j] / 8);
        const auto strip = static_cast<size_t>(kStripPixels * printedBits[j] / 8);
        rng.fill(cursor + from, strip);
        addSpan(page.blank, cursor, from);
        addSpan(page.data, cursor + from, strip);
        addSpan(page.blank, cursor + from + strip, bytes - from - strip);
      } else if (dataLine) {
        fillRandom(rng, cursor, bytes, bitCount);
        addSpan(page.data, cursor, bytes);
      } else {
        addSpan(page.blank, cursor, bytes);
      }
      line.planes[j].data = cursor;
      line.planes[j].width = static_cast<int16_t>(width);
      cursor += bytes;
    }
  }
  for (const Span& span : page.data) page.dataBytes += span.bytes;
  return page;
}

// The bytes of a chunk list, appended to `stream` where it is given.
int64_t deliver(const ChunkList& list, std::vector<uint8_t>* stream) {
  int64_t bytes = 0;
  for (uint16_t i = 0; i < list.count; ++i) {
    bytes += list.entries[i].length;
    const uint8_t* bytesAt = list.entries[i].address;
    if (stream != nullptr) stream->insert(stream->end(), bytesAt, bytesAt + list.entries[i].length);
  }
  return bytes;
}

// Prints one page as a job of its own and returns the printer bytes
// delivered, or -1 when an entry point failed; the bytes themselves are
// appended to `stream` where it is given.
int64_t printPage(const ModeHost& host, const Page& page, std::vector<uint8_t>* stream = nullptr) {
  JobSettings settings{};
  settings.mediaCode = host.mediaCode;
  settings.qualityCode = host.qualityCode;
  settings.blackOnly = host.blackOnly;
  settings.borderless = host.borderless;
  settings.paperSize = kLetterPaper;

  OutputHandle handle = nullptr;
  if (OutputOpen(&handle) != OUTPUT_OPENED) return -1;
  int64_t delivered = 0;
  bool ok = OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL) == OUTPUT_OK &&
            OutputInitPart(&handle, &settings) == OUTPUT_OK;
  ChunkList* list = nullptr;
  for (size_t n = 0; ok && n < page.lines.size(); ++n) {
    ok = OutputProduceTwo(&handle, &page.lines[n], &list) == OUTPUT_OK;
    if (!ok) break;
    delivered += deliver(*list, stream);
    ok = OutputComplete(&handle, 0) == OUTPUT_OK;
  }
  if (ok) ok = OutputFlush(&handle, &list) == OUTPUT_OK;
  if (ok) {
    delivered += deliver(*list, stream);
    ok = OutputComplete(&handle, 0) == OUTPUT_OK;
  }
  OutputClose(&handle);
  return ok ? delivered : -1;
}

// OR of every byte of the spans, eight at a time in four lanes: one read of
// each byte, as cheap as looking at it can be.
uint64_t scanSpans(const std::vector<Span>& spans) {
  uint64_t lanes[4] = {0, 0, 0, 0};
  uint64_t tail = 0;
  for (const Span& span : spans) {
    size_t i = 0;
    for (; i + 32 <= span.bytes; i += 32) {
      for (size_t k = 0; k < 4; ++k) {
        uint64_t word;
        std::memcpy(&word, span.data + i + 8 * k, sizeof word);
        lanes[k] |= word;
      }
    }
    for (; i < span.bytes; ++i) tail |= span.data[i];
  }
  return lanes[0] | lanes[1] | lanes[2] | lanes[3] | tail;
}

// The floor of a page and its buffers: reading the data once per pass into a
// buffer as large, writing the output bytes once from one as large into
// another, and scanning the blank bytes.
class Floor {
 public:
  Floor(const Page& page, int32_t passes, int64_t outputBytes)
      : page_(page),
        passes_(passes),
        input_(page.dataBytes + 1),
        outputFrom_(static_cast<size_t>(outputBytes) + 1, 0x5A),
        outputTo_(static_cast<size_t>(outputBytes) + 1) {}

  // Runs the floor once; returns its time in seconds.
  double run() {
    const Clock::time_point start = Clock::now();
    for (int32_t pass = 0; pass < passes_; ++pass) {
      uint8_t* to = input_.data();
      for (const Span& span : page_.data) {
        std::memcpy(to, span.data, span.bytes);
        to += span.bytes;
      }
      benchmark::ClobberMemory();
    }
    std::memcpy(outputTo_.data(), outputFrom_.data(), outputFrom_.size() - 1);
    benchmark::ClobberMemory();
    uint64_t seen = scanSpans(page_.blank);
    benchmark::DoNotOptimize(seen);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  const Page& page_;
  int32_t passes_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> outputFrom_;
  std::vector<uint8_t> outputTo_;
};

// The host of the benchmark's mode argument, or null after flagging the
// benchmark as failed.
const ModeHost* hostOf(benchmark::State& state) {
  const ModeHost* host = hostFor(state.range(0));
  if (host == nullptr) state.SkipWithError("no such print mode");
  return host;
}

// One untimed job of the page, counting the memory the context holds; the
// delivered bytes, or -1 after flagging the benchmark as failed.
int64_t firstPrint(benchmark::State& state, const ModeHost& host, const Page& page, int64_t& peakBytes) {
  inkweave::bench::startCounting();
  const int64_t delivered = printPage(host, page);
  peakBytes = inkweave::bench::stopCounting();
  if (delivered < 0) state.SkipWithError("an entry point failed");
  return delivered;
}

// A counter of the mean milliseconds of one iteration.
void setMilliseconds(benchmark::State& state, const char* name, double seconds) {
  state.counters[name] = benchmark::Counter(1e3 * seconds / static_cast<double>(state.iterations()));
}

void setPageCounters(benchmark::State& state, const Page& page, int64_t outputBytes, double pageSeconds,
                     double floorSeconds, int64_t peakBytes) {
  using benchmark::Counter;
  const auto iterations = static_cast<double>(state.iterations());
  if (iterations == 0) return;
  setMilliseconds(state, "page_ms", pageSeconds);
  setMilliseconds(state, "floor_ms", floorSeconds);
  state.counters["ratio"] = Counter(floorSeconds > 0 ? pageSeconds / floorSeconds : 0.0);
  state.counters["ns_per_in_byte"] = Counter(1e9 * pageSeconds / iterations / static_cast<double>(page.inputBytes));
  state.counters["in_bytes"] = Counter(static_cast<double>(page.inputBytes));
  state.counters["out_bytes"] = Counter(static_cast<double>(outputBytes));
  if (peakBytes >= 0) state.counters["peak_MB"] = Counter(static_cast<double>(peakBytes) / 1e6);
}

// One iteration is one whole job of one page of the shape; its floor runs
// between the iterations, outside the benchmark's timer.
void runPageBenchmark(benchmark::State& state, Shape shape) {
  const ModeHost* host = hostOf(state);
  if (host == nullptr) return;
  const Page page = makePage(*host, shape, 1, static_cast<uint64_t>(0x1234567 + host->mode));
  int64_t peakBytes = -1;
  const int64_t outputBytes = firstPrint(state, *host, page, peakBytes);
  if (outputBytes < 0) return;
  Floor floor(page, host->passes, outputBytes);
  double pageSeconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int64_t delivered = printPage(*host, page);
    pageSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(delivered);
    if (delivered != outputBytes) {
      state.SkipWithError("the page printed differently");
      return;
    }
    state.PauseTiming();
    floorSeconds += floor.run();
    state.ResumeTiming();
  }
  setPageCounters(state, page, outputBytes, pageSeconds, floorSeconds, peakBytes);
}

// Dense random halftone in every pixel of every plane, in every print mode.
void BM_LetterPage(benchmark::State& state) { runPageBenchmark(state, Shape::Dense); }
// Every line handed over with its planes present and every byte 0: the
// floor is one scan of the page's bytes.
void BM_BlankPage(benchmark::State& state) { runPageBenchmark(state, Shape::Blank); }
// Data on one line in ten: the floor is the data lines' floor and one scan
// of the blank lines.
void BM_TenthLinesPage(benchmark::State& state) { runPageBenchmark(state, Shape::TenthLines); }
// Data in a strip of a tenth of the width of every line, zero bytes beside
// it: the floor is the strip's floor and one scan of the rest.
void BM_NarrowColumnPage(benchmark::State& state) { runPageBenchmark(state, Shape::NarrowColumn); }

// A dense page of twice the Letter length beside the Letter page, each
// printed once per iteration: length_ratio is the long page's time over the
// short one's (2 when the cost is linear in the length).
void BM_DoubleLengthPage(benchmark::State& state) {
  const ModeHost* host = hostOf(state);
  if (host == nullptr) return;
  const Page single = makePage(*host, Shape::Dense, 1, static_cast<uint64_t>(0x1234567 + host->mode));
  const Page twice = makePage(*host, Shape::Dense, 2, static_cast<uint64_t>(0x7654321 + host->mode));
  double singleSeconds = 0;
  double twiceSeconds = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const int64_t a = printPage(*host, single);
    singleSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const int64_t b = printPage(*host, twice);
    twiceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (a < 0 || b < 0) {
      state.SkipWithError("an entry point failed");
      return;
    }
  }
  if (state.iterations() == 0) return;
  setMilliseconds(state, "page_ms", singleSeconds);
  setMilliseconds(state, "double_ms", twiceSeconds);
  state.counters["length_ratio"] = benchmark::Counter(singleSeconds > 0 ? twiceSeconds / singleSeconds : 0.0);
}

// Every print mode, in the order of the mode table.
#ifdef INKWEAVE_BENCH_DECODER
// A dense page's printer stream read back as `inkweave inspect` reads it:
// every command checked and every pass's raster decoded.
void BM_DecodeStream(benchmark::State& state) {
  const ModeHost* host = hostOf(state);
  if (host == nullptr) return;
  const Page page = makePage(*host, Shape::Dense, 1, 0x5EED0000u + static_cast<uint64_t>(host->mode));
  std::vector<uint8_t> stream;
  if (printPage(*host, page, &stream) < 0) {
    state.SkipWithError("printing the page failed");
    return;
  }
  for (auto _ : state) {
    const inkweave::decoder::Stream decoded = inkweave::decoder::decode(stream);
    int64_t dots = 0;
    for (const inkweave::decoder::Pass& pass : decoded.passes) {
      benchmark::DoNotOptimize(inkweave::decoder::decodeRaster(decoded, pass));
      for (const inkweave::decoder::Entry& entry : pass.entries) dots += entry.dots;
    }
    benchmark::DoNotOptimize(dots);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
#endif

void everyMode(benchmark::internal::Benchmark* b) {
  b->ArgName("mode");
  for (const ModeHost& host : kModeHosts) b->Arg(host.mode);
}

// The modes of the sparse and length benchmarks: one of each scheduler and
// depth (two passes, sixteen passes, the wide head in colour and black).
void someModes(benchmark::internal::Benchmark* b) { b->ArgName("mode")->Arg(3)->Arg(10)->Arg(0)->Arg(11); }

BENCHMARK(BM_LetterPage)->Apply(everyMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankPage)->Apply(someModes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenthLinesPage)->Apply(someModes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowColumnPage)->Apply(someModes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleLengthPage)->Apply(someModes)->Unit(benchmark::kMillisecond);
#ifdef INKWEAVE_BENCH_DECODER
BENCHMARK(BM_DecodeStream)->Apply(someModes)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
