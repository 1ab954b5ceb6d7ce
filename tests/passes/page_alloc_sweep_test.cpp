// Allocation failure anywhere in the line calls and the flush of a whole
// page: the failing call reports it and delivers nothing, the page goes on,
// and closing leaves no block behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "config/print_modes.h"
#include "interface/memory.h"
#include "support/page_job.h"

namespace inkweave {
namespace {

using test::PlaneRun;

struct Page {
  std::vector<int32_t> lineNumbers;
  std::vector<std::vector<PlaneRun>> lines;
};

Page smallPage(int32_t mode) {
  std::mt19937 rng(static_cast<uint32_t>(mode) + 5u);
  Page page;
  const PrintModeParams& params = kPrintModes[mode];
  for (int32_t i = 0; i < 48; ++i) {
    std::vector<PlaneRun> runs;
    for (int p = 0; p < 7; ++p)
      if (params.planeBits[p] != 0) runs.push_back(test::randomRun(rng, params.planeBits[p], 64, 600, 0.5));
    page.lineNumbers.push_back(i < 24 ? 10 + i : 40 + 2 * i);  // a gap in the middle
    page.lines.push_back(std::move(runs));
  }
  return page;
}

// Runs the page; the allocation `failAt` counts from the first line call
// (0: none fails). Returns the allocations made by the page's calls.
int64_t runPage(int32_t mode, const Page& page, int64_t failAt, int* failedCalls) {
  AllocationProbe& probe = allocationProbe();
  const int64_t liveBefore = probe.liveBlocks;
  int64_t used = 0;
  {
    test::PageJob job(test::jobForMode(mode));
    const int64_t start = probe.allocations;
    probe.failAt = failAt == 0 ? 0 : start + failAt;
    for (size_t i = 0; i < page.lines.size(); ++i) {
      const OutputResult result = job.line(page.lineNumbers[i], page.lines[i]);
      EXPECT_TRUE(result == OUTPUT_OK || result == OUTPUT_NO_MEMORY) << result;
      if (result == OUTPUT_NO_MEMORY) {
        ++*failedCalls;
        EXPECT_EQ(job.context().delivery.outputPending, 0);
      }
    }
    OutputResult flushed = job.flush();
    if (flushed == OUTPUT_NO_MEMORY) {
      ++*failedCalls;
      flushed = job.flush();  // the page stays open: flushing again finishes it
    }
    EXPECT_EQ(flushed, OUTPUT_OK);
    used = probe.allocations - start;
    probe.failAt = 0;
  }
  EXPECT_EQ(probe.liveBlocks, liveBefore) << "blocks leaked";
  return used;
}

class PageAllocationSweep : public ::testing::TestWithParam<int32_t> {};

TEST_P(PageAllocationSweep, EveryAllocationOfThePageMayFail) {
  const int32_t mode = GetParam();
  const Page page = smallPage(mode);
  int failures = 0;
  const int64_t total = runPage(mode, page, 0, &failures);
  ASSERT_EQ(failures, 0);
  ASSERT_GT(total, 0);
  for (int64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << total);
    int failed = 0;
    runPage(mode, page, n, &failed);
    EXPECT_EQ(failed, 1);
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(PrintModes, PageAllocationSweep,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace inkweave
