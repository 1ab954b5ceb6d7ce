// Feed and advance series, plane offsets and column offsets of every print
// mode.
#include "config/feed_sequences.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "config/print_modes.h"
#include "interface/context.h"
#include "passes/head_motion.h"
#include "support/host.h"

namespace inkweave {
namespace {

using Series = std::vector<int16_t>;

// A context with the page settings of print mode `mode` and junk in every
// series, so that entries the load must clear are seen.
std::unique_ptr<OutputContext> pageContext(int mode) {
  // The order matters: settings first, then junk, then the loads. Junk written before the settings
  // could be overwritten by them, and junk written after the loads would destroy the result.
  auto ctx = std::make_unique<OutputContext>();
  const JobSettings settings = test::makeSettings(test::jobForMode(mode));
  applyJobSettings(*ctx, settings);
  EXPECT_EQ(applyPageSettings(*ctx, settings), 0);
  // Confirms that the job made for this mode really selects it. Otherwise a test would compare its
  // row with the series of another mode.
  EXPECT_EQ(ctx->page.printMode, mode);
  for (int16_t* series : {ctx->page.feedSteps, ctx->page.topFeedSteps, ctx->page.bottomFeedSteps, ctx->page.finalFeedSteps,
                          ctx->page.lineSteps, ctx->page.topLineSteps, ctx->page.bottomLineSteps, ctx->page.finalLineSteps})
    for (int i = 0; i < kSeriesLength; ++i) series[i] = 0x7777;
  for (int16_t& offset : ctx->page.headOffset) offset = 0x7777;
  // Both loads run before the head reset, so the tests see rowsToNextPass as it stands once the
  // page's series are in place.
  loadFeedSequences(*ctx);
  loadHeadOffsets(*ctx);
  resetHeadForPage(*ctx);
  return ctx;
}

// The first `n` entries of a series, and a check that the rest are 0.
Series loaded(const int16_t* series, int n) {
  // The tail must be zero, not the 0x7777 junk, which proves that the load writes the whole array
  // and not just one cycle. When n equals kSeriesLength there is no tail and the loop does
  // nothing.
  for (int i = n; i < kSeriesLength; ++i) EXPECT_EQ(series[i], 0) << "entry " << i << " past the cycle";
  return Series(series, series + n);
}

int sum(const Series& s) { return std::accumulate(s.begin(), s.end(), 0); }

// In every row but one, firstRowsToNextPass is half the first line step: 118 / 2 = 59 in mode 3,
// 20 / 2 = 10 in mode 9. Mode 2 has the same series as mode 3 but starts at 320, so the value
// can't be derived from the series alone.
struct NormalRow {
  int mode;
  Series feed;
  Series line;
  int16_t firstRowsToNextPass;
};

const std::vector<NormalRow>& normalRows() {
  static const std::vector<NormalRow> rows = {
      {0, {640}, {640}, 320},
      {1, {640}, {640}, 320},
      {11, {640}, {640}, 320},
      {12, {640}, {640}, 320},
      {2, {118, 122}, {118, 122}, 320},
      {3, {118, 122}, {118, 122}, 59},
      {15, {118, 122}, {118, 122}, 59},
      {4, {62, 0, 60, 0, 58, 0, 60, 0}, {62, 0, 60, 0, 58, 0, 60, 0}, 31},
      {8, {62, 0, 60, 0, 58, 0, 60, 0}, {62, 0, 60, 0, 58, 0, 60, 0}, 31},
      {5, {62, 60, 58, 60}, {62, 60, 58, 60}, 31},
      {6, {42, 40, 38, 42, 40, 38}, {42, 40, 38, 42, 40, 38}, 21},
      {7, {42, 38, 42, 38, 42, 38}, {42, 38, 42, 38, 42, 38}, 21},
      {9, {21, 20, 19, 20, 21, 20, 19, 20, 21, 20, 19, 20}, Series(12, 20), 10},
      {10,
       {21, 0, 19, 20, 21, 0, 19, 20, 21, 0, 19, 20, 21, 0, 19, 20},
       {20, 0, 20, 20, 20, 0, 20, 20, 20, 0, 20, 20, 20, 0, 20, 20},
       10},
      {13, {162, 160, 158, 160}, {162, 160, 158, 160}, 81},
  };
  return rows;
}

TEST(FeedSequences, NormalSeriesAndFirstPassThreshold) {
  for (const NormalRow& row : normalRows()) {
    SCOPED_TRACE(testing::Message() << "print mode " << row.mode);
    auto ctx = pageContext(row.mode);
    // The pass count is the cycle length, and vectors of different size never compare equal, so
    // these checks also pin the count: mode 9 must report 12 passes and mode 10 must report 16.
    const int n = ctx->page.passCount;
    EXPECT_EQ(loaded(ctx->page.feedSteps, n), row.feed);
    EXPECT_EQ(loaded(ctx->page.lineSteps, n), row.line);
    EXPECT_EQ(ctx->head.rowsToNextPass, row.firstRowsToNextPass);
  }
}

// Over one cycle the paper moves, and the engine advances, by twice the
// nozzle rows that receive data.
TEST(FeedSequences, EveryCycleCoversTwiceTheUsedNozzleRows) {
  for (int mode : test::kAllModes) {
    auto ctx = pageContext(mode);
    const int n = ctx->page.passCount;
    // Both nozzle bounds are inclusive, hence the + 1. Mode 5 steps 62 + 60 + 58 + 60 = 240, which
    // calls for 120 nozzle rows.
    const int expected = 2 * (ctx->page.lastNozzle - ctx->page.firstNozzle + 1);
    EXPECT_EQ(sum(loaded(ctx->page.feedSteps, n)), expected) << "print mode " << mode;
    EXPECT_EQ(sum(loaded(ctx->page.lineSteps, n)), expected) << "print mode " << mode;
  }
}

// The final phase has its own feed series but shares the line series, because the paper may move
// less than the engine advances. In mode 5 the final feed is 22 + 0 + 18 + 0 = 40 while the line
// steps still add up to 120.
struct EdgeRow {
  int mode;
  Series feed;  // top and bottom
  Series finalFeed;
  Series line;  // top, bottom and final
};

TEST(FeedSequences, EdgeSeries) {
  const std::vector<EdgeRow> rows = {
      {5, {22, 40, 18, 40}, {22, 0, 18, 0}, {22, 40, 18, 40}},
      {6, {22, 20, 18, 22, 20, 18}, {22, 0, 18, 22, 0, 18}, {22, 20, 18, 22, 20, 18}},
      {8, {22, 0, 40, 0, 18, 0, 40, 0}, {22, 0, 0, 0, 18, 0, 0, 0}, {22, 0, 40, 0, 18, 0, 40, 0}},
      {9,
       {21, 0, 19, 0, 21, 0, 19, 0, 21, 0, 19, 0},
       {21, 0, 19, 0, 21, 0, 19, 0, 0, 0, 0, 0},
       {20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0}},
      {10,
       {21, 0, 19, 0, 21, 0, 0, 0, 19, 0, 0, 0, 21, 0, 19, 0},
       {0, 0, 0, 0, 21, 0, 0, 0, 19, 0, 0, 0, 21, 0, 19, 0},
       {20, 0, 20, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20, 0, 20, 0}},
      {15, {58, 62}, {58, 62}, {58, 62}},
  };
  for (const EdgeRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "print mode " << row.mode);
    auto ctx = pageContext(row.mode);
    const int n = ctx->page.passCount;
    EXPECT_EQ(loaded(ctx->page.topFeedSteps, n), row.feed);
    EXPECT_EQ(loaded(ctx->page.bottomFeedSteps, n), row.feed);
    EXPECT_EQ(loaded(ctx->page.finalFeedSteps, n), row.finalFeed);
    EXPECT_EQ(loaded(ctx->page.topLineSteps, n), row.line);
    EXPECT_EQ(loaded(ctx->page.bottomLineSteps, n), row.line);
    EXPECT_EQ(loaded(ctx->page.finalLineSteps, n), row.line);
    // The top and bottom series cover half a normal cycle.
    EXPECT_EQ(sum(row.feed), 120);
    // These sums check the expected table, which the comparisons above tie to the loaded series.
    // The final feed is left out because its total varies with the mode: 40 in modes 5 and 8, 80
    // in modes 6, 9 and 10, and 120 in mode 15.
    EXPECT_EQ(sum(row.line), 120);
  }
}

TEST(FeedSequences, ModesWithoutEdgeControlHaveZeroEdgeSeries) {
  // These are the modes with no row in the EdgeSeries table. Each edge series is read to its full
  // length, so the load must clear the junk even where the mode has no edge steps.
  for (int mode : {0, 1, 2, 3, 4, 7, 11, 12, 13}) {
    auto ctx = pageContext(mode);
    for (const int16_t* series : {ctx->page.topFeedSteps, ctx->page.bottomFeedSteps, ctx->page.finalFeedSteps, ctx->page.topLineSteps,
                                  ctx->page.bottomLineSteps, ctx->page.finalLineSteps})
      for (int i = 0; i < kSeriesLength; ++i) EXPECT_EQ(series[i], 0) << "print mode " << mode << " entry " << i;
  }
}

TEST(FeedSequences, PlaneOffsets) {
  struct Row {
    int mode;
    int16_t offsets[7];
  };
  // Plane 3 stays at 0 in every mode. Planes 0 to 2 are shifted in modes 0 to 4 and 7, and planes
  // 4 to 6 follow them just in modes 4 and 7. The zeros count as results too, since every offset
  // held 0x7777 before the load.
  const Row rows[] = {
      {0, {128, 128, 128, 0, 0, 0, 0}},     {1, {128, 128, 128, 0, 0, 0, 0}},
      {2, {176, 176, 176, 0, 0, 0, 0}},     {3, {160, 160, 160, 0, 0, 0, 0}},
      {4, {160, 160, 160, 0, 160, 160, 160}}, {7, {160, 160, 160, 0, 160, 160, 160}},
      {5, {0, 0, 0, 0, 0, 0, 0}},           {6, {0, 0, 0, 0, 0, 0, 0}},
      {8, {0, 0, 0, 0, 0, 0, 0}},           {9, {0, 0, 0, 0, 0, 0, 0}},
      {10, {0, 0, 0, 0, 0, 0, 0}},          {11, {0, 0, 0, 0, 0, 0, 0}},
      {12, {0, 0, 0, 0, 0, 0, 0}},          {13, {0, 0, 0, 0, 0, 0, 0}},
      {15, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    auto ctx = pageContext(row.mode);
    for (int p = 0; p < 7; ++p) EXPECT_EQ(ctx->page.headOffset[p], row.offsets[p]) << "mode " << row.mode << " plane " << p;
  }
}

TEST(ColumnOffsets, BorderlessUsesTheBaseAndOtherPagesAdd256) {
  const int16_t even[7] = {258, 128, 193, 673, 258, 128, 193};
  // Each odd value is its even partner plus 12, except for plane 3, which adds 16 (673 to 689).
  // Planes 4 to 6 repeat planes 0 to 2.
  const int16_t odd[7] = {270, 140, 205, 689, 270, 140, 205};
  for (int16_t borderless : {0, 1, 2}) {
    auto ctx = std::make_unique<OutputContext>();
    ctx->job.borderless = borderless;
    loadHeadColumnOffsets(*ctx);
    // As in the edge setup, exactly 1 means borderless, so a value of 2 gets the added 256.
    const int16_t add = borderless == 1 ? 0 : 256;
    for (int p = 0; p < 7; ++p) {
      // Both directions must hold the same offset; the even or odd index alone selects between the
      // two tables.
      for (int direction = 0; direction < 2; ++direction) {
        EXPECT_EQ(ctx->job.headColumnOffset[p][0][direction], even[p] + add) << "borderless " << borderless << " plane " << p;
        EXPECT_EQ(ctx->job.headColumnOffset[p][1][direction], odd[p] + add) << "borderless " << borderless << " plane " << p;
      }
    }
  }
}

TEST(ColumnOffsets, LoadedOncePerJob) {
  test::Job job = test::jobForMode(15);  // borderless
  test::Host host;
  // No page is started in this test, so the offsets can only come from the job's own setup.
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  EXPECT_EQ(host.ctx().job.headColumnOffset[3][0][0], 673);
  EXPECT_EQ(host.ctx().job.headColumnOffset[3][1][1], 689);
  test::Host margins;
  ASSERT_EQ(margins.initJob(test::jobForMode(2)), OUTPUT_OK);
  // This job is not borderless, so plane 3 gets 673 + 256 = 929 and 689 + 256 = 945. The direction
  // index is swapped against the checks above, so the two jobs together touch all four index
  // pairs.
  EXPECT_EQ(margins.ctx().job.headColumnOffset[3][0][1], 929);
  EXPECT_EQ(margins.ctx().job.headColumnOffset[3][1][0], 945);
}

}  // namespace
}  // namespace inkweave
