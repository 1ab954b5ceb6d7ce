// Black dot counters and the density report: which cells the placed black
// dots reach, how many "l" segments a page sends, the class thresholds and
// the report values by quality and media.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interface/context.h"
#include "stream_decoder.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::Job;
using test::PageJob;
using test::PlaneRun;

// A counter cell set by hand before the page's lines.
struct Cell {
  int band;
  int block;
  uint32_t dots;
};

struct Report {
  std::vector<std::pair<uint8_t, uint8_t>> segments;  // (segment, value) of each "l" in order
  std::string letters;                                // every letter after the last pass
  bool decoded = false;
};

// A page with one black (or first-plane) dot in line 0, the given cells
// added by hand, and a blank last line `lastLine` (none when 0); returns its
// density report.
Report reportOf(const Job& config, int32_t lastLine, const std::vector<Cell>& cells) {
  PageJob job(config);
  OutputContext& ctx = job.context();
  for (const Cell& c : cells) ctx.counters.bandDots[c.band][c.block] += c.dots;
  std::vector<PlaneRun> runs;
  for (int p = 0; p < 7; ++p) {
    if (ctx.page.planeBits[p] == 0) continue;
    PlaneRun run;
    if (runs.empty()) {
      run.bytes = {0x80};
      run.width = static_cast<int16_t>(8 / ctx.page.planeBits[p]);
    }
    runs.push_back(run);
  }
  EXPECT_EQ(job.line(0, runs), OUTPUT_OK);
  if (lastLine > 0) {
    EXPECT_EQ(job.line(lastLine, {}), OUTPUT_OK);
  }
  EXPECT_EQ(job.flush(), OUTPUT_OK);
  Report report;
  const decoder::Stream stream = decoder::decode(job.bytes());
  report.decoded = stream.ok();
  EXPECT_TRUE(stream.ok()) << stream.fault->message;
  const size_t afterPasses = stream.passes.empty() ? 0 : stream.passes.back().firstRaster;
  for (size_t i = afterPasses; i < stream.commands.size(); ++i) {
    const decoder::Command& command = stream.commands[i];
    if (command.letter == 's') continue;
    report.letters += static_cast<char>(command.letter);
    if (command.letter != 'l') continue;
    EXPECT_EQ(command.commandClass, 1);
    EXPECT_EQ(command.params.size(), 2u);
    if (command.params.size() == 2) report.segments.emplace_back(command.params[0], command.params[1]);
  }
  return report;
}

// Print mode 2: media index 0, quality index 2, one row per line.
constexpr test::Job kMode2 = {.quality = 10};

// One segment per 1120 rows of curLine, rounded up; none for curLine 0.
TEST(BandReport, SegmentsFollowTheLastLine) {
  struct Case {
    int32_t lastLine;
    size_t segments;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1119, 1}, Case{1120, 1}, Case{1121, 2}, Case{2240, 2},
                       Case{2241, 3}}) {
    SCOPED_TRACE(::testing::Message() << "last line " << c.lastLine);
    const Report r = reportOf(kMode2, c.lastLine, {});
    ASSERT_EQ(r.segments.size(), c.segments);
    for (size_t k = 0; k < r.segments.size(); ++k) EXPECT_EQ(r.segments[k].first, k);
  }
}

// The two-row modes count rows, not host lines: line 560 of print mode 1 is
// row 1120.
TEST(BandReport, SegmentsCountRows) {
  EXPECT_EQ(reportOf({0, 15, 1, 0, 0}, 560, {}).segments.size(), 1u);
  EXPECT_EQ(reportOf({0, 15, 1, 0, 0}, 561, {}).segments.size(), 2u);
}

// Classes: the largest cell of a segment's ten bands and every column block
// (up to block 38) against 5800 and 8960.
TEST(BandReport, ClassThresholds) {
  const std::vector<Cell> cells = {
      {12, 3, 5799},   // segment 1: class 0
      {20, 0, 5800},   // segment 2: class 1
      {39, 33, 8959},  // segment 3: class 1
      {40, 5, 8960},   // segment 4: class 2
      {55, 38, 8960},  // segment 5: class 2, in the last column block
      {60, 1, 5000},   {69, 2, 9000},  // segment 6: the largest cell counts
      {70, 34, 5800},  {70, 35, 100},  // segment 7: class 1 from a block past pixel 5440
  };
  const Report r = reportOf(kMode2, 8 * 1120, cells);
  ASSERT_EQ(r.segments.size(), 8u);
  const uint8_t expected[8] = {0, 0, 3, 3, 5, 5, 5, 3};  // quality index 2, media 0: 0, 3, 5
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(r.segments[k].second, expected[k]) << "segment " << k;
}

// Report values by quality index and media index for classes 0, 1, 2, and
// no report where the page does not count.
TEST(BandReport, ValuesByQualityAndMedia) {
  struct Case {
    const char* name;
    Job config;
    int32_t mode;
    bool counted;
    uint8_t values[3];
  };
  const Case cases[] = {
      {"Quality1Media0", {0, 15, 1, 0, 0}, 1, true, {0, 1, 2}},
      {"Quality2Media0", {0, 10, 1, 0, 0}, 2, true, {0, 3, 5}},
      {"Quality2Media1", {7, 10, 1, 0, 0}, 3, true, {0, 3, 5}},
      {"Quality2Media10", {8, 10, 1, 0, 0}, 3, true, {0, 3, 5}},
      {"Quality2Media10BlackOnly", {8, 10, 1, 0, 1}, 13, true, {0, 3, 5}},
      {"Quality2Media0Borderless", {0, 10, 1, 1, 0}, 15, true, {0, 3, 5}},
      {"Quality3Media0", {0, 5, 1, 0, 0}, 4, true, {0, 4, 6}},
      {"Quality3Media1", {7, 5, 1, 0, 0}, 4, true, {0, 4, 6}},
      {"Quality3Media10", {8, 5, 1, 0, 0}, 4, true, {0, 4, 6}},
      {"Quality3Media10Borderless", {8, 5, 1, 1, 0}, 8, true, {0, 4, 6}},
      {"Quality3Media0BlackOnly", {0, 5, 1, 0, 1}, 13, true, {0, 4, 6}},
      {"Quality0Media0", {0, 20, 1, 0, 0}, 0, false, {}},
      {"Quality2Media4", {15, 10, 1, 0, 0}, 6, false, {}},
      {"Quality3Media9", {29, 5, 1, 0, 0}, 9, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      PageJob probe(c.config);
      ASSERT_EQ(probe.context().page.printMode, c.mode);
    }
    // Segment 0 holds only the page's own dot; segments 1 and 2 get cells.
    const std::vector<Cell> cells = {{10, 7, 5800}, {29, 20, 8960}};
    const int32_t rowsPerLine = c.config.quality == 15 ? 2 : 1;
    const Report r = reportOf(c.config, 3 * 1120 / rowsPerLine, cells);
    if (!c.counted) {
      EXPECT_TRUE(r.segments.empty());
      continue;
    }
    ASSERT_EQ(r.segments.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(r.segments[k].first, k);
      EXPECT_EQ(r.segments[k].second, c.values[k]) << "segment " << k;
    }
  }
}

// The report follows the last pass and comes before the page end; no page
// sends more than 13 segments.
TEST(BandReport, AtMostThirteenSegmentsBeforeThePageEnd) {
  const Report r = reportOf(kMode2, 20000, {{129, 38, 9000}});
  ASSERT_EQ(r.segments.size(), 13u);
  EXPECT_EQ(r.segments[12].second, 5);
  EXPECT_EQ(r.letters, std::string(13, 'l') + "N");
}

// Black dots reach the cell of their band (row / 112) and 160-pixel column
// block; colour dots never do. Rows from band 130 on and pixels up to 6143
// are counted without touching anything outside the counters.
TEST(DotCounters, BlackDotsLandInTheirBandAndBlock) {
  struct Dot {
    int32_t line;
    int32_t byteIndex;
    uint8_t value;
  };
  const Dot dots[] = {
      {0, 0, 0xFF},      {111, 19, 0x0F},   {112, 20, 0x01},   {223, 100, 0xAA}, {224, 679, 0x81},
      {300, 680, 0x7F},  {302, 700, 0x03},  {303, 767, 0xF0},  {5000, 760, 0xFF}, {14559, 5, 0x11},
      {14560, 5, 0xFF},  {14600, 767, 0xFF}, {16000, 3, 0xFF},
  };
  PageJob job(kMode2);
  OutputContext& ctx = job.context();
  ASSERT_EQ(ctx.page.dotCountEnabled, 1);
  std::map<std::pair<int, int>, uint32_t> expected;
  for (const Dot& d : dots) {
    PlaneRun black;
    black.bytes.assign(static_cast<size_t>(d.byteIndex + 1), 0);
    black.bytes[static_cast<size_t>(d.byteIndex)] = d.value;
    black.width = static_cast<int16_t>(8 * (d.byteIndex + 1));
    // Colour in the same rows and columns: two bits per pixel.
    PlaneRun colour;
    colour.bytes.assign(static_cast<size_t>(2 * d.byteIndex + 2), 0xFF);
    colour.width = static_cast<int16_t>(4 * (2 * d.byteIndex + 2));
    ASSERT_EQ(job.line(d.line, {colour, colour, colour, black}), OUTPUT_OK) << "line " << d.line;
    if (d.line / 112 < 130)
      expected[{d.line / 112, d.byteIndex / 20}] += static_cast<uint32_t>(std::popcount(d.value));
  }
  ASSERT_EQ(job.flush(), OUTPUT_OK);
  for (int band = 0; band < kCounterBands; ++band) {
    for (int block = 0; block < kCounterBlocks; ++block) {
      const auto it = expected.find({band, block});
      EXPECT_EQ(ctx.counters.bandDots[band][block], it == expected.end() ? 0u : it->second)
          << "band " << band << ", block " << block;
    }
  }
}

}  // namespace
}  // namespace inkweave
