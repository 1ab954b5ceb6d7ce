// Writes the seed corpora of the fuzz targets:
//   make_corpus DIR  ->  DIR/fuzz_stream_decoder/, DIR/fuzz_line_calls/,
//                        DIR/fuzz_round_trip/
// The decoder's seeds are slices of streams the library prints (the start of
// a job through its first pass, a pass from the middle, the last passes with
// the end-of-page reports); the others are whole jobs in their targets' input
// formats. Everything is generated from fixed seeds, so the files only change
// when the library's output or an input format does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <inkweave/output.h>

#include "interface/context.h"
#include "job_input.h"
#include "round_trip_input.h"
#include "stream_decoder.h"

namespace {

namespace fs = std::filesystem;
using namespace inkweave::fuzz;

fs::path outDir;

void writeFile(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = outDir / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_corpus: cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

// ---------------------------------------------------------------------------
// Streams for the decoder.

struct PrintJob {
  const char* name;
  int16_t media, quality, paper, borderless, blackOnly;
  int32_t firstLine, lines, fromPixel, toPixel;
};

// Prints a page of random halftone; empty when a call fails.
std::vector<uint8_t> printPage(const PrintJob& job, uint32_t seed) {
  JobSettings settings{};
  settings.mediaCode = job.media;
  settings.qualityCode = job.quality;
  settings.paperSize = job.paper;
  settings.borderless = job.borderless;
  settings.blackOnly = job.blackOnly;
  std::vector<uint8_t> bytes;
  OutputHandle handle = nullptr;
  if (OutputOpen(&handle) != OUTPUT_OPENED) return {};
  auto collect = [&](OutputResult r, ChunkList* list) {
    if (r != OUTPUT_OK) return false;
    for (uint16_t k = 0; k < list->count; ++k)
      bytes.insert(bytes.end(), list->entries[k].address, list->entries[k].address + list->entries[k].length);
    return OutputComplete(&handle, 0) == OUTPUT_OK;
  };
  bool ok = OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL) == OUTPUT_OK &&
            OutputInitPart(&handle, &settings) == OUTPUT_OK;
  const auto* ctx = static_cast<const inkweave::OutputContext*>(handle);
  std::mt19937 rng(seed);
  for (int32_t i = 0; ok && i < job.lines; ++i) {
    PlaneLineSet line{};
    line.lineNumber = job.firstLine + i;
    std::vector<uint8_t> runs[7];
    int entry = 0;
    for (int p = 0; p < inkweave::kPlanes; ++p) {
      const int bits = ctx->page.planeBits[p];
      if (bits == 0) continue;
      const int ppb = 8 / bits;
      runs[p].assign(static_cast<size_t>((job.toPixel + ppb - 1) / ppb), 0);
      for (int32_t x = job.fromPixel; x < job.toPixel; ++x) {
        if (rng() % 3 == 0) continue;
        const uint32_t level = 1 + rng() % ((1u << bits) - 1);
        runs[p][static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level << (8 - bits * (x % ppb + 1)));
      }
      line.planes[entry].data = runs[p].data();
      line.planes[entry].width = static_cast<int16_t>(job.toPixel);
      ++entry;
    }
    ChunkList* list = nullptr;
    ok = collect(OutputProduceTwo(&handle, &line, &list), list);
  }
  ChunkList* list = nullptr;
  ok = ok && collect(OutputFlush(&handle, &list), list);
  OutputClose(&handle);
  return ok ? bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Offset just past the last raster block of pass k.
size_t passEnd(const inkweave::decoder::Stream& stream, size_t k, size_t size) {
  const inkweave::decoder::Pass& pass = stream.passes[k];
  const size_t last = pass.firstRaster + static_cast<size_t>(pass.blocks);
  return last < stream.commands.size() ? stream.commands[last].offset : size;
}

void decoderCorpus() {
  // Narrow pages keep the slices small; the jobs reach every print mode, the
  // edge-controlled papers, the density reports and the ink estimate.
  const PrintJob jobs[] = {
      {"mode00", 0, 20, 1, 0, 0, 0, 40, 100, 140},   {"mode01", 0, 15, 1, 0, 0, 0, 40, 100, 140},
      {"mode02", 0, 10, 1, 0, 0, 10, 40, 100, 140},  {"mode03", 7, 10, 1, 0, 0, 10, 30, 100, 140},
      {"mode04", 0, 5, 1, 0, 0, 10, 30, 100, 132},   {"mode05", 29, 15, 1, 0, 0, 10, 30, 100, 132},
      {"mode06", 15, 10, 1, 0, 0, 10, 30, 100, 132}, {"mode07", 1, 5, 1, 0, 0, 10, 30, 100, 132},
      {"mode08", 0, 5, 50, 1, 0, 0, 30, 100, 132},   {"mode09", 15, 5, 1, 0, 0, 10, 30, 100, 132},
      {"mode10", 26, 0, 1, 0, 0, 10, 30, 100, 124},  {"mode11", 0, 20, 1, 0, 1, 0, 40, 100, 160},
      {"mode12", 0, 15, 1, 0, 1, 0, 40, 100, 160},   {"mode13", 0, 5, 1, 0, 1, 10, 30, 100, 160},
      {"mode15", 0, 10, 52, 1, 0, 0, 30, 100, 140},  {"mode06_bottom", 15, 10, 50, 1, 0, 2950, 120, 100, 116},
  };
  for (const PrintJob& job : jobs) {
    const std::vector<uint8_t> bytes = printPage(job, 7);
    const inkweave::decoder::Stream stream = inkweave::decoder::decode(bytes);
    if (bytes.empty() || !stream.ok() || stream.passes.empty()) {
      std::fprintf(stderr, "make_corpus: %s did not print a stream that decodes\n", job.name);
      std::exit(1);
    }
    const std::string name = job.name;
    const size_t firstPassEnd = passEnd(stream, 0, bytes.size());
    writeFile("fuzz_stream_decoder", name + "_start", slice(bytes, 0, firstPassEnd));
    // A pass with the feed before it, and the last pass with its feed and
    // the reports after it.
    const size_t middle = stream.passes.size() / 2;
    const size_t last = stream.passes.size() - 1;
    const size_t middleStart = middle == 0 ? 0 : passEnd(stream, middle - 1, bytes.size());
    writeFile("fuzz_stream_decoder", name + "_pass", slice(bytes, middleStart, passEnd(stream, middle, bytes.size())));
    const size_t lastStart = last == 0 ? 0 : passEnd(stream, last - 1, bytes.size());
    writeFile("fuzz_stream_decoder", name + "_end", slice(bytes, lastStart, bytes.size()));
  }
  // The fixed sequence of a page without data.
  const PrintJob empty{"empty", 0, 10, 1, 0, 0, 0, 0, 0, 0};
  writeFile("fuzz_stream_decoder", "empty_page", printPage(empty, 1));
}

// ---------------------------------------------------------------------------
// Jobs for fuzz_line_calls.

class JobWriter {
 public:
  JobWriter& op(JobOp o) { return byte(o); }
  JobWriter& byte(uint32_t b) {
    bytes_.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  JobWriter& word(uint32_t w) { return byte(w & 0xFF).byte(w >> 8); }

  // Settings from the code tables: indices into kMediaCodes, kQualityCodes,
  // kPaperCodes.
  JobWriter& settings(int media, int quality, int paper, uint8_t flags) {
    return op(kOpSettings).byte(media).byte(quality).byte(paper).byte(flags);
  }
  JobWriter& start() { return op(kOpInitJob).byte(kModelInterface).op(kOpInitPage); }
  JobWriter& endPage() { return op(kOpFlush); }

  // A line `step` numbers on with `entries` entries of random pixels.
  JobWriter& line(uint8_t step, int entries, uint8_t widthKind, uint8_t seed, uint8_t flags = 0, uint8_t skips = 0) {
    op(kOpLine).byte(step).byte(flags).byte((1u << entries) - 1);
    for (int j = 0; j < entries; ++j) byte(widthKind).byte(skips).byte(kFillRandom | (40 << 2)).byte(seed + j);
    return *this;
  }
  JobWriter& lines(int count, int entries, uint8_t widthKind, uint8_t seed) {
    for (int i = 0; i < count; ++i) line(1, entries, widthKind, static_cast<uint8_t>(seed + 3 * i));
    return *this;
  }
  JobWriter& burst(int count, uint32_t width, uint8_t density, uint8_t seed, uint8_t entryMask) {
    return op(kOpLineBurst).byte(count - 1).word(width).byte(density).byte(seed).byte(1).byte(entryMask).byte(0);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

void jobCorpus() {
  const std::string t = "fuzz_line_calls";
  // Media indices: 0 code 0, 1 code 1, 2 code 7, 4 code 15, 9 code 26, 12 code
  // 29, 13 code 36. Quality indices: 0 code 20 .. 4 code 0. Paper index 0 is
  // code 1, 9 code 50, 11 code 52.
  struct Mode {
    const char* name;
    int media, quality, paper;
    uint8_t flags;
    int entries;
  };
  const Mode modes[] = {
      {"job_mode00", 0, 0, 0, 0, 4}, {"job_mode01", 0, 1, 0, 0, 4}, {"job_mode03", 2, 2, 0, 0, 4},
      {"job_mode05", 12, 1, 0, 0, 3}, {"job_mode08_edges", 0, 3, 9, 1, 3}, {"job_mode10", 9, 4, 0, 0, 3},
      {"job_mode13", 0, 3, 0, 2, 1}, {"job_mode15_edges", 0, 2, 11, 1, 3},
  };
  for (const Mode& m : modes) {
    JobWriter job;
    job.settings(m.media, m.quality, m.paper, m.flags).start().lines(24, m.entries, 30, 5).endPage();
    writeFile(t, m.name, job.bytes());
  }

  {  // Two pages of the form-feed sequence, then the job's flush.
    JobWriter job;
    job.settings(2, 2, 0, 4).start().lines(10, 4, 20, 1).op(kOpFormFeed).word(0).op(kOpComplete);
    job.op(kOpInitPage).lines(10, 4, 20, 9).endPage();
    writeFile(t, "form_feed_two_pages", job.bytes());
  }
  {  // Host command blocks: ESC ( q and ESC [ q among blocks of other types.
    JobWriter job;
    job.settings(0, 2, 0, 0).op(kOpCommandList).byte(4).byte(0);
    job.byte(0).byte(kBlockQParen).word(1).byte(0x42);
    job.byte(1).byte(kBlockBytes).byte(6).byte(0x1B).byte('(').byte('q').byte(1).byte(0).byte(0x43);
    job.byte(0).byte(kBlockCutEscape).byte(4);
    job.byte(0).byte(kBlockQBracket).word(1).byte(0x44);
    job.start().lines(8, 4, 16, 2).endPage();
    writeFile(t, "command_blocks", job.bytes());
  }
  {  // A list that loops back on itself, then a list that ends.
    JobWriter job;
    job.settings(0, 2, 0, 0).op(kOpInitJob).byte(kModelInterface);
    job.op(kOpCommandList).byte(3).byte(kListCyclic | kListLong);
    for (int i = 0; i < 3; ++i) job.byte(0).byte(kBlockQParen).word(1).byte(0x50 + i);
    job.byte(1).op(kOpInitPage);
    job.op(kOpCommandList).byte(1).byte(0).byte(0).byte(kBlockLongSkip).word(0x7FFF);
    job.op(kOpInitPage).lines(4, 4, 16, 3).endPage();
    writeFile(t, "cyclic_list", job.bytes());
  }
  {  // Every null record, and calls without a context.
    JobWriter job;
    job.settings(0, 2, 0, 0);
    job.op(kOpNullRecord).byte(kNullJobSettings).op(kOpInitJob).byte(kModelInterface);
    job.op(kOpNullRecord).byte(kNullPageSettings).op(kOpInitPage);
    job.lines(3, 4, 16, 4);
    for (uint8_t k : {kNullLine, kNullListOnLine, kNullLineAndList}) job.op(kOpNullRecord).byte(k);
    job.lines(3, 4, 16, 5).op(kOpNullRecord).byte(kNullListOnFlush).endPage();
    job.op(kOpNullHandle).op(kOpUnused).word(1).word(2);
    writeFile(t, "null_records", job.bytes());
  }
  {  // Malformed entries: negative and extreme skips and widths.
    JobWriter job;
    job.settings(0, 2, 0, 0).start().lines(2, 4, 16, 6);
    job.line(1, 4, 16, 7, 0, kSkipMinusOne << 4);                // right skip -1
    job.line(1, 4, 16, 7, 0, kSkipMinusOne);                     // left skip -1
    job.line(1, 4, kWidthExtreme + 7, 7);                        // width -1
    job.line(1, 4, kWidthExtreme + 6, 7, 0, kSkipMax << 4);      // width 32767, right skip 32767
    job.line(1, 4, 16, 7, 0, kSkipPastWidth | (kSkipMinusWidth << 4));
    job.line(1, 4, kWidthExtreme + 3, 8);                        // 6144 pixels: past the row
    job.line(1, 4, 16, 9, kLineShortRecord);
    job.endPage();
    writeFile(t, "bad_entries", job.bytes());
  }
  {  // Line numbers out of order, repeated, absolute and extreme.
    JobWriter numbers;
    numbers.settings(2, 2, 0, 0).start().lines(4, 4, 16, 10);
    numbers.op(kOpLine).byte(0).byte(0).byte(1).byte(16).byte(0).byte(kFillOnes);             // repeated
    numbers.op(kOpLine).byte(kNumberBack).byte(3).byte(0).byte(1).byte(16).byte(0).byte(kFillOnes);  // back 3
    numbers.op(kOpLine).byte(kNumberAbsolute).word(3000).byte(0).byte(1).byte(16).byte(0).byte(kFillOnes);
    numbers.op(kOpLine).byte(kNumberExtreme + 2).byte(0).byte(1).byte(16).byte(0).byte(kFillOnes);  // INT32_MAX
    numbers.op(kOpLine).byte(kNumberExtreme + 3).byte(0).byte(1).byte(16).byte(0).byte(kFillOnes);  // 1048575
    numbers.endPage();
    writeFile(t, "line_numbers", numbers.bytes());
  }
  {  // Dense, wide lines: passes that fill more than one 32 KB chunk.
    JobWriter job;
    job.settings(0, 0, 0, 0).start().burst(200, 6000, 0x80, 1, 0x0F).endPage();
    writeFile(t, "big_passes", job.bytes());
  }
  {  // The same with an allocation failure during the burst, and every
     // allocation failing from a point of the next page on.
    JobWriter job;
    job.settings(2, 2, 0, 0).start().burst(60, 6000, 0x80, 2, 0x0F);
    job.op(kOpFailAllocation).word(3).byte(0).burst(100, 6000, 0x80, 3, 0x0F).op(kOpClearFailure).endPage();
    job.op(kOpInitPage).burst(30, 4000, 0x80, 4, 0x0F).op(kOpFailAllocation).word(0).byte(kFailAll);
    job.burst(60, 4000, 0x80, 4, 0x0F);
    job.endPage().op(kOpClearFailure).op(kOpReopen).settings(0, 3, 0, 0).start().lines(4, 4, 30, 5);
    writeFile(t, "allocation_failures", job.bytes());
  }
  {  // In every call of a page of big passes one allocation fails: the first
     // (a pass buffer), the ninth (after the eight pass buffers of mode 0: a
     // new output chunk's record), the tenth (that chunk's data).
    for (uint32_t k : {0u, 8u, 9u}) {
      JobWriter job;
      job.settings(0, 0, 0, 0).start().burst(40, 6000, 0x80, 5, 0x0F);
      job.op(kOpFailAllocation).word(k).byte(kFailInEveryCall).burst(120, 6000, 0x80, 6, 0x0F);
      job.op(kOpClearFailure).burst(40, 6000, 0x80, 7, 0x0F).endPage();
      writeFile(t, "chunk_failures_" + std::to_string(k), job.bytes());
    }
  }
  {  // Dense black in mode 2 over the duty limit: split sweeps.
    JobWriter job;
    job.settings(0, 2, 0, 0).start().burst(256, 800, 0xFC, 1, 0x08).burst(200, 800, 0xFC, 2, 0x08).endPage();
    writeFile(t, "dense_black_mode02", job.bytes());
  }
  {  // Allocation failures while opening and starting.
    JobWriter job;
    job.op(kOpFailAllocation).word(0).byte(0).op(kOpReopen);
    job.op(kOpFailAllocation).word(1).byte(0).op(kOpReopen);
    job.op(kOpFailAllocation).word(0).byte(kFailAll).settings(0, 2, 0, 0).start().op(kOpClearFailure);
    job.op(kOpReopen).start().op(kOpFailAllocation).word(0).byte(0).lines(2, 4, 16, 1).op(kOpClearFailure);
    writeFile(t, "failing_open", job.bytes());
  }
  {  // Raw settings values and a model code with high bits.
    JobWriter job;
    job.settings(0, 0, 0, 8).word(0x7FFF).word(0xFFFF).word(0x8000).word(1).word(1).word(2);
    job.op(kOpInitJob).byte(kModelInterfaceHighBits).op(kOpInitPage).lines(2, 4, 16, 1);
    job.settings(4, 3, 9, 1).op(kOpInitJob).byte(kModelRaw).word(317).op(kOpInitPage).lines(2, 3, 16, 1).endPage();
    writeFile(t, "raw_settings", job.bytes());
  }
}

// ---------------------------------------------------------------------------
// Pages for fuzz_round_trip.

struct Band {
  uint16_t gap;
  uint8_t lines;  // lines - 1
  uint16_t from, span;
  uint8_t blank, seed, planes, flags;
};

std::vector<uint8_t> roundTripInput(size_t settingsIndex, uint8_t pages, const std::vector<Band>& bands) {
  std::vector<uint8_t> b;
  auto word = [&](uint32_t w) {
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>(w >> 8));
  };
  word(static_cast<uint32_t>(settingsIndex));
  b.push_back(pages);
  for (const Band& band : bands) {
    word(band.gap);
    b.push_back(band.lines);
    word(band.from);
    word(band.span);
    b.push_back(band.blank);
    b.push_back(band.seed);
    b.push_back(band.planes);
    b.push_back(band.flags);
  }
  return b;
}

// Index in pageSettings() of the first combination with these values.
size_t settingsIndex(int16_t media, int16_t quality, int16_t paper, int16_t borderless, int16_t blackOnly) {
  const std::vector<PageSettings>& all = pageSettings();
  for (size_t i = 0; i < all.size(); ++i) {
    const JobSettings& s = all[i].settings;
    if (s.mediaCode == media && s.qualityCode == quality && s.paperSize == paper && s.borderless == borderless &&
        s.blackOnly == blackOnly)
      return i;
  }
  std::fprintf(stderr, "make_corpus: no page settings %d %d %d %d %d\n", media, quality, paper, borderless, blackOnly);
  std::exit(1);
}

void roundTripCorpus() {
  const std::string t = "fuzz_round_trip";
  struct Page {
    const char* name;
    int16_t media, quality, paper, borderless, blackOnly;
  };
  const Page modes[] = {
      {"mode00", 0, 20, 1, 0, 0}, {"mode01", 0, 15, 1, 0, 0}, {"mode02", 0, 10, 1, 0, 0}, {"mode03", 7, 10, 1, 0, 0},
      {"mode04", 0, 5, 1, 0, 0},  {"mode05", 29, 15, 1, 0, 0}, {"mode06", 15, 10, 1, 0, 0}, {"mode07", 1, 5, 1, 0, 0},
      {"mode08", 0, 5, 1, 1, 0},  {"mode09", 15, 5, 1, 0, 0},  {"mode10", 26, 0, 1, 0, 0},  {"mode11", 0, 20, 1, 0, 1},
      {"mode12", 0, 15, 1, 0, 1}, {"mode13", 0, 5, 1, 0, 1},   {"mode15", 0, 10, 1, 1, 0},
  };
  for (const Page& p : modes) {
    const size_t index = settingsIndex(p.media, p.quality, p.paper, p.borderless, p.blackOnly);
    // A dense block, a blank stretch sent as lines, and a sparse wide band
    // whose data lies partly under the skips.
    const std::vector<Band> bands = {{40, 59, 900, 400, 80, 1, 0x7F, 0},
                                     {30, 39, 16, 2000, 240, 2, 0x7F, kBandBlankGap | kBandSkips}};
    writeFile(t, p.name, roundTripInput(index, 0, bands));
  }
  // Edge-controlled papers: data near the top and past the bottom edge.
  const Page edges[] = {
      {"edges_mode05_paper50", 29, 15, 50, 0, 0}, {"edges_mode06_paper52_borderless", 15, 10, 52, 1, 0},
      {"edges_mode09_paper20", 15, 5, 20, 0, 0},  {"edges_mode10_paper20_borderless", 26, 0, 20, 1, 0},
      {"edges_mode08_paper50", 0, 5, 50, 1, 0},   {"edges_mode15_paper3", 0, 10, 3, 1, 0},
  };
  for (const Page& p : edges) {
    const size_t index = settingsIndex(p.media, p.quality, p.paper, p.borderless, p.blackOnly);
    const std::vector<Band> bands = {{0, 79, 100, 300, 160, 3, 0x7F, 0},
                                     {2700, 255, 200, 200, 200, 4, 0x7F, 0},
                                     {0, 255, 200, 200, 200, 5, 0x7F, 0},
                                     {0, 255, 200, 200, 200, 6, 0x7F, 0}};
    writeFile(t, p.name, roundTripInput(index, 0, bands));
  }
  {  // Three pages of the standard sequence, short line records on the second.
    const size_t index = settingsIndex(7, 10, 1, 0, 0);
    const std::vector<Band> bands = {{0, 30, 300, 300, 100, 7, 0x7F, kBandPageEnd},
                                     {10, 30, 300, 300, 100, 8, 0x0F, kBandPageEnd | kBandShortRecord},
                                     {0, 30, 0, 600, 100, 9, 0x08, 0}};
    writeFile(t, "three_pages", roundTripInput(index, 2, bands));
  }
  {  // Dense black in mode 2: 320-row passes over the black duty limit go out
     // as split sweeps; then colour joins.
    const size_t index = settingsIndex(0, 10, 1, 0, 0);
    const std::vector<Band> black = {{0, 255, 100, 800, 0, 1, 0x08, 0}, {0, 255, 100, 800, 0, 2, 0x08, 0}};
    writeFile(t, "dense_black_mode02", roundTripInput(index, 0, black));
    std::vector<Band> mixed = black;
    mixed.push_back({0, 100, 100, 800, 60, 3, 0x0F, 0});
    writeFile(t, "dense_black_then_colour_mode02", roundTripInput(index, 0, mixed));
  }
  {  // One page of the form-feed sequence.
    const size_t index = settingsIndex(0, 10, 1, 0, 0);
    writeFile(t, "form_feed_page", roundTripInput(index, 0x80, {{5, 40, 500, 500, 90, 10, 0x7F, 0}}));
  }
  {  // The widest rows each kind of mode takes.
    writeFile(t, "widest_rows_mode02",
              roundTripInput(settingsIndex(0, 10, 1, 0, 0), 0, {{0, 15, 5900, 242, 0, 11, 0x7F, 0}}));
    writeFile(t, "widest_rows_mode12",
              roundTripInput(settingsIndex(0, 15, 1, 0, 1), 0, {{0, 15, 2900, 170, 0, 12, 0x7F, 0}}));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  outDir = argv[1];
  decoderCorpus();
  jobCorpus();
  roundTripCorpus();
  return 0;
}
