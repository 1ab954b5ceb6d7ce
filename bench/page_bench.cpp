// Whole pages through the ten entry points, as a host prints them: a Letter
// page at 600 dpi of dense random halftone in every printed plane, from
// OutputOpen to OutputClose. Reports pages per second and the time per byte
// of host raster taken in.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <inkweave/output.h>

#include "bench_random.h"

namespace {

using inkweave::bench::Xorshift64;

// What a host knows of a print mode: the settings that select it on plain
// paper without edge control, and the depths of the planes it prints.
struct ModeHost {
  int32_t mode;
  int16_t mediaCode;
  int16_t qualityCode;
  int16_t blackOnly;
  int16_t borderless;
  std::array<int16_t, 7> planeBits;  // bits per pixel of planes 0..6, 0 = not printed
};

// mode, media code, quality code, black only, borderless, bits per pixel of planes 0..6
constexpr ModeHost kModeHosts[] = {
    {0, 0, 20, 0, 0, {1, 1, 1, 1, 0, 0, 0}},  {1, 0, 15, 0, 0, {1, 1, 1, 1, 0, 0, 0}},
    {2, 0, 10, 0, 0, {2, 2, 2, 1, 0, 0, 0}},  {3, 7, 10, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {4, 0, 5, 0, 0, {4, 4, 4, 1, 0, 0, 0}},   {5, 29, 15, 0, 0, {4, 4, 4, 0, 0, 0, 0}},
    {6, 15, 10, 0, 0, {4, 4, 4, 0, 0, 0, 0}}, {7, 1, 5, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {8, 0, 5, 0, 1, {4, 4, 4, 0, 0, 0, 0}},   {9, 15, 5, 0, 0, {0, 0, 0, 0, 4, 4, 4}},
    {10, 26, 0, 0, 0, {0, 0, 0, 0, 4, 4, 4}}, {11, 0, 20, 1, 0, {0, 0, 0, 1, 0, 0, 0}},
    {12, 0, 15, 1, 0, {0, 0, 0, 1, 0, 0, 0}}, {13, 0, 5, 1, 0, {0, 0, 0, 1, 0, 0, 0}},
    {15, 0, 10, 0, 1, {2, 2, 2, 0, 0, 0, 0}},
};

constexpr int16_t kLetterPaper = 1;
constexpr int32_t kPageRows = 6600;     // 11 inches at 600 dpi
constexpr int32_t kPageWidth = 5100;    // 8.5 inches at 600 dpi
constexpr int32_t kDoubledWidth = 3000;  // widest round width that fits when pixels are doubled

const ModeHost* hostFor(int64_t mode) {
  for (const ModeHost& host : kModeHosts)
    if (host.mode == mode) return &host;
  return nullptr;
}

// The two-row modes take every host line for two rows of 1/600 inch; in
// modes 1 and 12 they double every pixel's width as well.
bool twoRowMode(int32_t mode) { return mode == 0 || mode == 1 || mode == 11 || mode == 12; }
bool widthDoubling(int32_t mode) { return mode == 1 || mode == 12; }

// A page of host lines, prepared once: the packed runs and the line records
// that point into them.
struct Page {
  std::vector<uint8_t> raster;
  std::vector<PlaneLineSet> lines;
  int64_t inputBytes = 0;
};

// Fills every printed plane of every line with random levels over the
// plane's depth; pixels past the run's width stay 0.
Page makePage(const ModeHost& host, uint64_t seed) {
  const int32_t lineCount = twoRowMode(host.mode) ? kPageRows / 2 : kPageRows;
  const int32_t width = widthDoubling(host.mode) ? kDoubledWidth : kPageWidth;
  std::vector<int16_t> printedBits;
  for (const int16_t bits : host.planeBits)
    if (bits != 0) printedBits.push_back(bits);

  size_t lineBytes = 0;
  for (const int16_t bits : printedBits) lineBytes += static_cast<size_t>((width * bits + 7) / 8);
  Page page;
  page.raster.resize(lineBytes * static_cast<size_t>(lineCount));
  page.lines.resize(static_cast<size_t>(lineCount));
  page.inputBytes = static_cast<int64_t>(page.raster.size());

  Xorshift64 rng(seed);
  uint8_t* cursor = page.raster.data();
  for (int32_t n = 0; n < lineCount; ++n) {
    PlaneLineSet& line = page.lines[static_cast<size_t>(n)];
    line = PlaneLineSet{};
    line.lineNumber = n;
    for (size_t j = 0; j < printedBits.size(); ++j) {
      const int32_t bitCount = width * printedBits[j];
      const size_t bytes = static_cast<size_t>((bitCount + 7) / 8);
      rng.fill(cursor, bytes);
      if (bitCount % 8 != 0) cursor[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bitCount % 8));
      line.planes[j].data = cursor;
      line.planes[j].width = static_cast<int16_t>(width);
      cursor += bytes;
    }
  }
  return page;
}

// Prints one page as a job of its own and returns the printer bytes
// delivered, or -1 when an entry point failed.
int64_t printPage(const ModeHost& host, const Page& page) {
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
    for (uint16_t i = 0; i < list->count; ++i) delivered += list->entries[i].length;
    ok = OutputComplete(&handle, 0) == OUTPUT_OK;
  }
  if (ok) ok = OutputFlush(&handle, &list) == OUTPUT_OK;
  if (ok) {
    for (uint16_t i = 0; i < list->count; ++i) delivered += list->entries[i].length;
    ok = OutputComplete(&handle, 0) == OUTPUT_OK;
  }
  OutputClose(&handle);
  return ok ? delivered : -1;
}

// One iteration is one whole job of one page; the delivered bytes are
// counted and dropped.
void BM_LetterPage(benchmark::State& state) {
  const ModeHost* host = hostFor(state.range(0));
  if (host == nullptr) {
    state.SkipWithError("no such print mode");
    return;
  }
  const Page page = makePage(*host, static_cast<uint64_t>(0x1234567 + host->mode));
  int64_t outputBytes = 0;
  for (auto _ : state) {
    const int64_t delivered = printPage(*host, page);
    benchmark::DoNotOptimize(delivered);
    if (delivered < 0) {
      state.SkipWithError("an entry point failed");
      break;
    }
    outputBytes = delivered;
  }
  using benchmark::Counter;
  state.counters["page_rate"] = Counter(1.0, Counter::kIsIterationInvariantRate);
  state.counters["per_in_byte"] =
      Counter(static_cast<double>(page.inputBytes), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["in_bytes"] = Counter(static_cast<double>(page.inputBytes));
  state.counters["out_bytes"] = Counter(static_cast<double>(outputBytes));
}

BENCHMARK(BM_LetterPage)
    ->ArgName("mode")
    ->Arg(3)
    ->Arg(5)
    ->Arg(7)
    ->Arg(10)
    ->Arg(0)
    ->Arg(2)
    ->Arg(11)
    ->Unit(benchmark::kMillisecond);

}  // namespace
