// Whole pages under page-edge control, printed and read back: every plane
// gets exactly the drops its levels call for, on dense pages running from
// the first line past the bottom of the paper and on pages with blank
// stretches near the bottom edge, where blank pass steps must still follow
// the edge zones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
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

struct EdgeJob {
  const char* name;
  Job config;
  int32_t mode;
  uint8_t flags;
};

// Media codes: 29 index 9, 15 index 4, 26 index 6, 0 index 0, 8 index 10.
// Quality codes: 15 index 1, 10 index 2, 5 index 3, 0 index 4.
constexpr EdgeJob kEdgeJobs[] = {
    {"Mode5Flags6", {29, 15, 50, 0, 0}, 5, 6},    {"Mode5Flags7", {29, 15, 20, 1, 0}, 5, 7},
    {"Mode6Flags6", {15, 10, 52, 0, 0}, 6, 6},    {"Mode6Flags7", {15, 10, 50, 1, 0}, 6, 7},
    {"Mode9Flags6", {15, 5, 20, 0, 0}, 9, 6},     {"Mode9Flags7", {15, 5, 52, 1, 0}, 9, 7},
    {"Mode10Flags6", {26, 0, 50, 0, 0}, 10, 6},   {"Mode10Flags7", {26, 0, 20, 1, 0}, 10, 7},
    {"Mode8Flags3", {0, 5, 50, 1, 0}, 8, 3},      {"Mode8Flags3Media10", {8, 5, 20, 1, 0}, 8, 3},
    {"Mode15Flags3", {0, 10, 52, 1, 0}, 15, 3},   {"Mode15Flags3Media10", {8, 10, 50, 1, 0}, 15, 3},
    {"Mode9Flags7Paper3", {15, 5, 3, 1, 0}, 9, 7}, {"Mode10Flags6Paper56", {26, 0, 56, 0, 0}, 10, 6},
    {"Mode15Flags3Paper3", {0, 10, 3, 1, 0}, 15, 3},
};

// Failure messages name the job rather than dump its bytes.
void PrintTo(const EdgeJob& job, std::ostream* os) { *os << job.name; }

const EdgeJob& jobNamed(const std::string& name) {
  for (const EdgeJob& job : kEdgeJobs)
    if (name == job.name) return job;
  return kEdgeJobs[0];
}

// A page: data in lines [firstLine, lines) except the blank stretches.
struct EdgePage {
  int32_t lines;
  std::vector<std::pair<int32_t, int32_t>> gaps;  // [first, last) blank lines
  int32_t fromPixel = 100;
  int32_t toPixel = 196;
  double blank = 0.3;
  int32_t firstLine = 0;
};

struct PageResult {
  std::array<int64_t, 7> expected{};
  std::array<int64_t, 7> printed{};
  std::vector<uint8_t> bytes;
  size_t cutPasses = 0;
  bool decoded = false;
  // Edge state at the end of the page.
  int16_t bottomActive = 0, armed = 0, shifted = 0;
  int32_t tailDone = 0;
  int32_t topLimitRaised = 0;  // topEdgeLimit at the end minus at page initialisation

  bool conserved() const { return decoded && expected == printed; }
};

PageResult printEdgePage(const EdgeJob& edge, const EdgePage& page, uint8_t unmended, uint32_t seed) {
  PageResult result;
  PageJob job(edge.config);
  OutputContext& ctx = job.context();
  EXPECT_EQ(ctx.page.printMode, edge.mode);
  EXPECT_EQ(ctx.edge.edgeFeedFlags, edge.flags);
  ctx.unmendedScheduling = unmended;
  const int32_t topLimit = ctx.edge.topEdgeLimit;
  std::mt19937 rng(seed);
  size_t gap = 0;
  for (int32_t line = page.firstLine; line < page.lines; ++line) {
    while (gap < page.gaps.size() && line >= page.gaps[gap].second) ++gap;
    const bool blank = gap < page.gaps.size() && line >= page.gaps[gap].first;
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p) {
      const int bits = ctx.page.planeBits[p];
      if (bits == 0) continue;
      PlaneRun run;
      if (!blank) run = test::randomRun(rng, bits, page.fromPixel, page.toPixel, page.blank);
      result.expected[static_cast<size_t>(p)] += test::dropsCalledFor(edge.mode, bits, p, run);
      runs.push_back(std::move(run));
    }
    EXPECT_EQ(job.line(line, runs), OUTPUT_OK) << "line " << line;
  }
  EXPECT_EQ(job.flush(), OUTPUT_OK);
  result.bottomActive = ctx.edge.bottomEdgeActive;
  result.armed = ctx.edge.finalEdgeArmed;
  result.shifted = ctx.edge.finalEdgeActive;
  result.tailDone = ctx.edge.tailDone;
  result.topLimitRaised = ctx.edge.topEdgeLimit - topLimit;
  result.bytes = job.bytes();
  const decoder::Stream stream = decoder::decode(result.bytes);
  EXPECT_TRUE(stream.ok()) << stream.fault->message << " at " << stream.fault->offset;
  result.decoded = stream.ok();
  for (const decoder::Pass& pass : stream.passes)
    if (pass.height == 64) ++result.cutPasses;
  result.printed = test::printedDrops(edge.mode, stream);
  return result;
}

void expectConserved(const PageResult& r) {
  for (size_t p = 0; p < 7; ++p) EXPECT_EQ(r.printed[p], r.expected[p]) << "plane " << p;
}

// Rows of the paper by paper size (the ink estimate's bottom row): pages run
// 150 rows past it.
int32_t pageLinesFor(int16_t paperSize) {
  switch (paperSize) {
    case 3: return 7063 + 150;
    case 20: return 3544 + 150;
    case 50: return 3047 + 150;
    case 52: return 3647 + 150;
    default: return 6047 + 150;  // 56
  }
}

class EdgePages : public ::testing::TestWithParam<EdgeJob> {};

// Data in every line from the first to past the bottom of the paper: every
// zone of the page's flags is entered, and every drop prints once.
TEST_P(EdgePages, DensePageConserves) {
  const EdgeJob& edge = GetParam();
  const EdgePage page{pageLinesFor(edge.config.paper), {}};
  const PageResult r = printEdgePage(edge, page, 0, 17);
  expectConserved(r);
  // No pass step is blank on such a page: taking edge decisions in blank
  // steps changes no byte.
  EXPECT_EQ(printEdgePage(edge, page, kBlankStepsSkipEdges, 17).bytes, r.bytes);
  EXPECT_EQ(r.bottomActive, 1);
  EXPECT_GT(r.cutPasses, 0u);
  EXPECT_EQ(r.armed, (edge.flags & 4) != 0 ? 1 : 0);
  EXPECT_EQ(r.shifted, (edge.flags & 4) != 0 ? 1 : 0);
  EXPECT_EQ(r.tailDone, (edge.flags & 4) != 0 ? 1 : 0);
}

// The first data inside the top zone but below line 0 moves the top limit
// down with it; the page still conserves.
TEST_P(EdgePages, DensePageFromLine40Conserves) {
  const EdgeJob& edge = GetParam();
  if ((edge.flags & 1) == 0) GTEST_SKIP() << "no top-edge control";
  EdgePage page{pageLinesFor(edge.config.paper), {}};
  page.firstLine = 40;
  const PageResult r = printEdgePage(edge, page, 0, 23);
  expectConserved(r);
  EXPECT_EQ(r.topLimitRaised, 2 * 40);
}

INSTANTIATE_TEST_SUITE_P(Jobs, EdgePages, ::testing::ValuesIn(kEdgeJobs),
                         [](const ::testing::TestParamInfo<EdgeJob>& info) { return std::string(info.param.name); });

// Blank stretches of 300 lines near the bottom edge: the blank pass steps
// take the edge decisions too, so the zones follow the paper and the page
// conserves. Without that (kBlankStepsSkipEdges) these pages lose drops.
TEST(EdgeGapPages, BlankStretchNearTheBottomBothWays) {
  struct Case {
    const char* job;
    int32_t gapStart;
  };
  const Case cases[] = {
      {"Mode5Flags6", 2394}, {"Mode5Flags7", 2996},  {"Mode6Flags6", 2994},  {"Mode6Flags7", 2500},
      {"Mode9Flags6", 2890}, {"Mode9Flags7", 3100},  {"Mode10Flags6", 2447}, {"Mode10Flags7", 3049},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const EdgeJob& edge = jobNamed(c.job);
    const EdgePage page{pageLinesFor(edge.config.paper), {{c.gapStart, c.gapStart + 300}}};
    const PageResult mended = printEdgePage(edge, page, 0, 3);
    expectConserved(mended);
    EXPECT_EQ(mended.tailDone, 1);
    const PageResult unmended = printEdgePage(edge, page, kBlankStepsSkipEdges, 3);
    EXPECT_FALSE(unmended.conserved()) << "blank steps that skip the edge decisions should lose drops here";
  }
}

// Blank stretches of several lengths at several places below the bottom
// start, for every job: the mended scheduling conserves on all of them.
TEST(EdgeGapPages, BlankStretchesConserve) {
#ifndef INKWEAVE_LONG_TESTS
  // A few places on the short papers; the long sweep covers every job.
  constexpr int32_t kStep = 757;
  constexpr int32_t kLongestPage = 4000;
  const std::vector<int32_t> lengths = {220};
#else
  constexpr int32_t kStep = 53;
  constexpr int32_t kLongestPage = 1 << 20;
  const std::vector<int32_t> lengths = {150, 300, 450};
#endif
  for (const EdgeJob& edge : kEdgeJobs) {
    PageJob probe(edge.config);
    const int32_t lines = pageLinesFor(edge.config.paper);
    if (lines > kLongestPage) continue;
    for (int32_t start = probe.context().edge.bottomEdgeStart / 2 - 500; start < lines - 150; start += kStep) {
      for (const int32_t length : lengths) {
        SCOPED_TRACE(::testing::Message() << edge.name << ", blank lines " << start << " to " << start + length);
        const PageResult r = printEdgePage(edge, {lines, {{start, start + length}}}, 0, 3);
        expectConserved(r);
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
