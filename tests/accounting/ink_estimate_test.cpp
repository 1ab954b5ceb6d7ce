// Out-of-paper ink estimate of borderless pages: the paper rectangle by
// paper size, which placed bytes count and with what weight, the order in
// which they are added, and the "v" command that carries the scaled total.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "accounting/ink_estimate.h"
#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "passes/generic_scheduler.h"
#include "passes/wide_head.h"
#include "stream_decoder.h"
#include "support/hand_state.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::Job;
using test::PageJob;
using test::PlaneRun;

// Print mode 0 on a borderless page of paper size `paper`.
Job borderlessMode0(int16_t paper) { return {.quality = 20, .paper = paper, .borderless = 1}; }

TEST(InkEstimate, PaperRectangleByPaperSize) {
  struct Case {
    int16_t paper;
    int16_t rect[4];  // left, right, top, bottom
  };
  const Case cases[] = {
      {3, {47, 5008, 47, 7063}},  {4, {47, 7063, 47, 5008}},  {13, {47, 5147, 47, 6647}},
      {14, {47, 6647, 47, 5147}}, {20, {47, 2410, 47, 3544}}, {21, {47, 3544, 47, 2410}},
      {50, {47, 2150, 47, 3047}}, {51, {47, 3047, 47, 4252}}, {52, {47, 2447, 47, 3647}},
      {55, {47, 3047, 47, 4247}}, {56, {47, 2150, 47, 6047}}, {1, {0, 5400, 0, 5400}},
      {8, {0, 5400, 0, 5400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "paper size " << c.paper);
    PageJob job(borderlessMode0(c.paper));
    const OutputContext& ctx = job.context();
    ASSERT_EQ(ctx.job.borderless, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx.counters.paperRect[i], c.rect[i]) << "field " << i;
    EXPECT_EQ(ctx.counters.inkOutsidePaper, 0.0);
  }
}

// The rectangle is inclusive on every side; slots 0-2 weigh 2.176, slots
// 4-6 1.0, slot 3 nothing anywhere.
TEST(InkEstimate, WhatCountsOutsideThePaper) {
  struct Case {
    const char* name;
    int16_t paper;
    int32_t column;
    int32_t row;
    int slot;
    double added;  // for 10 dots
  };
  const Case cases[] = {
      {"LeftEdge", 3, 47, 500, 1, 0.0},
      {"LeftOfLeftEdge", 3, 46, 500, 1, 10 * 2.176},
      {"RightEdge", 3, 5008, 500, 0, 0.0},
      {"RightOfRightEdge", 3, 5009, 500, 2, 10 * 2.176},
      {"TopEdge", 3, 500, 47, 5, 0.0},
      {"AboveTopEdge", 3, 500, 46, 5, 10.0},
      {"BottomEdge", 3, 500, 7063, 4, 0.0},
      {"BelowBottomEdge", 3, 500, 7064, 6, 10.0},
      {"Corner", 3, 0, 0, 1, 10 * 2.176},
      {"BlackOutside", 3, 0, 0, 3, 0.0},
      {"BlackFarBelow", 3, 500, 20000, 3, 0.0},
      // A paper size outside the table: 0..5400 both ways.
      {"OtherPaperRow5400", 1, 500, 5400, 1, 0.0},
      {"OtherPaperRow5401", 1, 500, 5401, 1, 10 * 2.176},
      {"OtherPaperColumn0", 1, 0, 500, 4, 0.0},
      {"OtherPaperColumn5401", 1, 5401, 500, 4, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageJob job(borderlessMode0(c.paper));
    OutputContext& ctx = job.context();
    addOutsideDots(ctx, 10, c.column, c.row, c.slot);
    EXPECT_EQ(ctx.counters.inkOutsidePaper, c.added);
  }
  EXPECT_NEAR(10 * 2.176, 21.76, 1e-12);
}

// Every byte adds dots x weight to the running total, in the order given.
TEST(InkEstimate, AddsEachByteToTheRunningTotal) {
  PageJob job(borderlessMode0(3));
  OutputContext& ctx = job.context();
  const int dots[] = {6, 8, 2, 6, 5, 3, 7};
  double total = 0.0;
  for (const int d : dots) {
    addOutsideDots(ctx, d, 0, 0, 1);
    total += static_cast<double>(d) * 2.176;
    EXPECT_EQ(ctx.counters.inkOutsidePaper, total);
  }
}

// A run of bytes ends at the very double the one-at-a-time sum ends at,
// from any starting total: long runs across many binades, totals starting
// just below a power of two, and the binades where a count's weight falls
// exactly half-way between two doubles (ties rounded to even).
TEST(InkEstimate, RunSumsExactlyAsOneAtATime) {
  std::vector<double> starts = {0.0, 1.0, 2.176, 3.999, 1000.25, 1048575.5, 0x1p40 - 3.0, 0x1p51 + 0.5};
  int ties = 0;
  for (int d = 1; d <= 8; ++d)
    for (int exponent = 1; exponent < 60; ++exponent) {
      const double units = std::ldexp(static_cast<double>(d) * 2.176, 53 - exponent);
      if (units - std::floor(units) == 0.5) {
        starts.push_back(std::ldexp(1.0, exponent - 1));
        ++ties;
      }
    }
  ASSERT_GT(ties, 0);
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  PageJob job(borderlessMode0(3));
  OutputContext& ctx = job.context();
  for (const int slot : {1, 5}) {
    const double weight = slot == 1 ? 2.176 : 1.0;
    for (const double start : starts) {
      for (const int32_t length : {1, 63, 64, 71, 5000, 40000}) {
        std::vector<uint8_t> dots(static_cast<size_t>(length));
        const uint64_t zeroOdds = next() % 4;  // none, a quarter, a half or three quarters zero
        for (uint8_t& d : dots) {
          const uint64_t r = next();
          d = (r % 4 < zeroOdds) ? 0 : static_cast<uint8_t>(1 + (r >> 8) % 8);
          if ((r >> 20) % 997 == 0) d = static_cast<uint8_t>(9 + (r >> 30) % 247);
        }
        double expected = start;
        for (const uint8_t d : dots)
          if (d != 0) expected += static_cast<double>(d) * weight;
        ctx.counters.inkOutsidePaper = start;
        addOutsideDotRun(ctx, dots.data(), length, slot);
        ASSERT_EQ(ctx.counters.inkOutsidePaper, expected)
            << "slot " << slot << ", start " << start << ", length " << length;
      }
    }
  }
}

// v = total x 125/272, truncated toward zero, clamped to 32 bits first.
TEST(InkEstimate, ScaledValue) {
  struct Case {
    double total;
    int32_t v;
  };
  const Case cases[] = {
      {1000.0, 459}, {1.0, 0},         {0.0, 0},   {2.176, 1},
      {-1000.0, -459}, {1e12, std::numeric_limits<int32_t>::max()},
      {-1e12, std::numeric_limits<int32_t>::min()}, {4672924420.0, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(inkEstimateValue(c.total), c.v) << "total " << c.total;
}

// "v" parameters of a borderless page: four zero bytes, then v least
// significant byte first. It follows the density report and precedes "N";
// pages that are not borderless send none.
TEST(InkEstimate, CommandBytes) {
  struct Case {
    const char* name;
    Job config;
    double total;
    std::vector<uint8_t> params;  // empty: no "v"
    std::string tail;             // letters after the last pass
  };
  const Case cases[] = {
      {"Estimate1000", {0, 10, 1, 1, 0}, 1000.0, {0, 0, 0, 0, 0xCB, 0x01, 0, 0}, "lvN"},
      {"Estimate1", {0, 10, 1, 1, 0}, 1.0, {0, 0, 0, 0, 0, 0, 0, 0}, "lvN"},
      {"LargeEstimate", {0, 20, 3, 1, 0}, 1e10, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, "vN"},
      {"NotBorderless", {0, 20, 3, 0, 0}, 1000.0, {}, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageJob job(c.config);
    OutputContext& ctx = job.context();
    // Colour of the page's mode well inside the paper.
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p) {
      if (ctx.page.planeBits[p] == 0) continue;
      PlaneRun run;
      if (p == 0) {
        run.bytes.assign(60, 0);
        run.bytes[50] = 0x40;
        run.width = static_cast<int16_t>(60 * 8 / ctx.page.planeBits[p]);
      }
      runs.push_back(run);
    }
    ASSERT_EQ(job.line(300, runs), OUTPUT_OK);
    ctx.counters.inkOutsidePaper = c.total;
    ASSERT_EQ(job.flush(), OUTPUT_OK);
    const decoder::Stream stream = decoder::decode(job.bytes());
    ASSERT_TRUE(stream.ok()) << stream.fault->message;
    ASSERT_FALSE(stream.passes.empty());
    std::string tail;
    std::vector<uint8_t> params;
    for (size_t i = stream.passes.back().firstRaster; i < stream.commands.size(); ++i) {
      const decoder::Command& command = stream.commands[i];
      if (command.letter == 's') continue;
      tail += static_cast<char>(command.letter);
      if (command.letter == 'v') {
        EXPECT_EQ(command.commandClass, 1);
        params = command.params;
      }
    }
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(params, c.params);
  }
}

// A borderless page on which no line held data sends no "v".
TEST(InkEstimate, EmptyBorderlessPageSendsNone) {
  PageJob job(borderlessMode0(3));
  ASSERT_EQ(job.line(10, {}), OUTPUT_OK);
  ASSERT_EQ(job.flush(), OUTPUT_OK);
  const decoder::Stream stream = decoder::decode(job.bytes());
  ASSERT_TRUE(stream.ok());
  EXPECT_TRUE(stream.inkEstimates.empty());
  EXPECT_TRUE(stream.passes.empty());
}

// Through the composition: a colour row of five bytes left of the paper,
// printed in one 128-row pass of print mode 0. The bytes add in the walking
// order, ascending in a forward pass and descending in a reverse one, and
// with these counts the two orders truncate to different values of v. A
// byte across the left edge counts by its first pixel forward and by its
// last pixel in reverse.
TEST(InkEstimate, CompositionOrderDecidesTheTruncation) {
  const std::vector<uint8_t> row = {0x3F, 0xFF, 0x03, 0x3F, 0x1F};  // 6 8 2 6 5 dots
  for (const int32_t direction : {0, 1}) {
    for (const bool edgeByte : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "direction " << direction << (edgeByte ? ", with edge byte" : ""));
      PageJob job(borderlessMode0(3));
      OutputContext& ctx = job.context();
      ASSERT_EQ(ctx.page.printMode, 0);
      test::placeHead(ctx, {.position = 1000});
      test::setDirection(ctx, direction);
      std::vector<uint8_t> bytes = row;
      if (edgeByte) bytes.push_back(0x81);  // pixels 40..47: 2 dots, the last one at the left edge
      test::storeRow(ctx, 0, ctx.head.position, bytes);

      double forward = 0.0;
      double reverse = 0.0;
      for (size_t k = 0; k < row.size(); ++k) forward += std::popcount(row[k]) * 2.176;
      for (size_t k = row.size(); k-- > 0;) reverse += std::popcount(row[k]) * 2.176;
      ASSERT_NE(inkEstimateValue(forward), inkEstimateValue(reverse));
      double expected = direction == 0 ? forward : reverse;
      // Forward the edge byte is the last added and lies outside (column 40);
      // in reverse it is the first and lies inside (column 47).
      if (edgeByte && direction == 0) expected += 2 * 2.176;

      resetChunks(ctx);
      PassPlan plan;
      PassBuffers buffers;
      buildEmptyPlan(ctx, plan, buffers);
      wideStep(ctx, plan, buffers);
      ASSERT_EQ(ctx.delivery.allocationFailed, 0);
      EXPECT_EQ(plan.height, 128);
      EXPECT_EQ(ctx.counters.inkOutsidePaper, expected);
      if (!edgeByte) {
        EXPECT_EQ(inkEstimateValue(ctx.counters.inkOutsidePaper), direction == 0 ? 27 : 26);
      }
    }
  }
}

}  // namespace
}  // namespace inkweave
