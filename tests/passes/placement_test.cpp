// Where the dots land: every dot read back from the stream is placed at its
// page row and pixel through the pass's feed, head row, slot and direction,
// and each pixel must receive exactly the drops its level calls for. This
// checks the column offsets, parities, byte order and head positions that a
// plain count of dots cannot see.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "config/feed_sequences.h"
#include "config/print_modes.h"
#include "raster/composition.h"
#include "raster/pass_masks.h"
#include "stream_decoder.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::PageJob;
using test::PlaneRun;

using DropMap = std::map<std::pair<int32_t, int32_t>, int32_t>;  // (page row, pixel) -> drops

class Placement : public ::testing::TestWithParam<int32_t> {};

TEST_P(Placement, EveryPixelGetsItsDropsWhereItLies) {
  const int32_t mode = GetParam();
  test::Job config = test::jobForMode(mode);
  config.paper = 1;
  PageJob job(config);
  OutputContext& ctx = job.context();
  ASSERT_EQ(ctx.page.printMode, mode);
  ASSERT_EQ(ctx.edge.edgeFeedFlags, 0);
  const PrintModeParams& params = kPrintModes[mode];
  std::mt19937 rng(static_cast<uint32_t>(mode) * 7919u);

  std::vector<DropMap> expected(7);
  const int32_t firstLine = 37;
  for (int32_t i = 0; i < 180; ++i) {
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p) {
      const int bits = params.planeBits[p];
      if (bits == 0) continue;
      PlaneRun run = i % 23 == 22 ? PlaneRun{} : test::randomRun(rng, bits, 5 + i, 900 + 3 * i, 0.6);
      for (int32_t x = 0; x < run.width; ++x) {
        const int level = test::levelAt(run, bits, x);
        const int drops = level == 0 ? 0 : dropsPerCycle(mode, bits, p, level, 0);
        if (drops != 0) expected[static_cast<size_t>(p)][{firstLine + i, x}] += drops;
      }
      runs.push_back(std::move(run));
    }
    ASSERT_EQ(job.line(firstLine + i, runs), OUTPUT_OK);
  }
  ASSERT_EQ(job.flush(), OUTPUT_OK);

  const decoder::Stream stream = decoder::decode(job.bytes());
  ASSERT_TRUE(stream.ok()) << stream.fault->message;
  // Paper feed before a pass = 2 x its head position + a constant of the
  // page: the fixed first-feed amounts and the rows above the first nozzle.
  const int32_t feedOffset = 2 * kInitialFeed[mode] + (config.borderless == 1 ? 0 : 236) + 2 * (params.lastNozzle + 1);
  const int32_t d = (mode == 0 || mode == 11) ? 4 : 2;
  std::vector<DropMap> printed(7);
  for (const decoder::Pass& pass : stream.passes) {
    const decoder::PassRaster raster = decoder::decodeRaster(stream, pass);
    ASSERT_EQ((pass.feed - feedOffset) % 2, 0);
    const int32_t position = (pass.feed - feedOffset) / 2;
    const int32_t xStart = pass.direction == 0 ? pass.startColumn + 16 / d : pass.endColumn + 16 / d;
    const int32_t xEnd = pass.direction == 0 ? pass.endColumn - 32 / d + 1 : pass.startColumn - 64 / d + 1;
    for (size_t e = 0; e < pass.entries.size(); ++e) {
      const int slot = test::slotOfEntry(mode, pass, pass.entries[e]);
      const int plane = test::planeOfSlot(mode, slot);
      const int parity = pass.entries[e].parity;
      for (int32_t k = 0; k < raster.rowsPerParity; ++k) {
        const int32_t headRow = 2 * k + (slot < 4 ? parity : 1 - parity);
        const int32_t shift = columnOffset(ctx, slot, headRow % 2, pass.direction);
        for (int32_t x = 0; x < 8 * raster.rowBytes; ++x) {
          if (!raster.dot(e, k, x)) continue;
          const int32_t column = pass.direction == 0 ? xStart + x : xEnd - 8 * (x / 8) - 8 + x % 8;
          const int32_t row = position + headRow - ctx.page.headOffset[plane];
          printed[static_cast<size_t>(plane)][{row, column - shift}] += 1;
        }
      }
    }
  }
  for (size_t p = 0; p < 7; ++p) {
    if (params.planeBits[p] == 0) continue;
    EXPECT_FALSE(expected[p].empty());
    EXPECT_EQ(printed[p], expected[p]) << "plane " << p;
  }
}

// Generic modes whose feed follows the head position exactly (modes 9 and 10
// feed finer steps than they advance, so their passes sit half rows apart).
INSTANTIATE_TEST_SUITE_P(PrintModes, Placement, ::testing::Values(3, 4, 5, 6, 7, 8, 13, 15),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace inkweave
