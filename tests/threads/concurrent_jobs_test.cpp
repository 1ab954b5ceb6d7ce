// Contexts used by several threads at once: every job's bytes, result codes
// and allocations are those of the same job run alone. The module keeps all
// of its state in the context, so nothing one thread does can reach another
// thread's job; a ThreadSanitizer build of this test checks that no memory is
// shared behind the interface either.
#include <inkweave/output.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "config/print_modes.h"
#include "interface/memory.h"
#include "support/host.h"
#include "support/lcg.h"

namespace inkweave {
namespace {

// One job: a print mode, a call-order variant, its pages, and optionally an
// allocation that fails (counted from the job's first call).
struct JobPlan {
  int mode;
  int16_t variant;
  int pages;
  uint32_t seed;
  int64_t failAt;  // 0: none
};

struct JobOutcome {
  std::vector<uint8_t> bytes;
  std::vector<OutputResult> results;  // of every call that can fail
  int64_t allocations = 0;
  int64_t leaked = 0;
  bool operator==(const JobOutcome&) const = default;
};

constexpr int32_t kLines = 160;
constexpr int32_t kPixels = 480;

// Fills a plane's bytes with random levels, blank in a third of the lines.
void fillPlane(test::Lcg& rng, int bits, std::vector<uint8_t>& bytes) {
  const int32_t ppb = 8 / bits;
  bytes.assign(static_cast<size_t>(kPixels / ppb), 0);
  if (rng.below(3) == 0) return;
  const uint32_t from = rng.below(kPixels / 2);
  for (int32_t x = static_cast<int32_t>(from); x < kPixels; ++x) {
    if (rng.below(2) == 0) continue;
    const uint32_t level = 1 + rng.below((1u << bits) - 1);
    bytes[static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level << (8 - bits * (x % ppb + 1)));
  }
}

// Runs a whole job through the entry points as a host would: a failed call
// is noted and the job goes on (a failed flush is made again).
JobOutcome runJob(const JobPlan& plan) {
  JobOutcome outcome;
  AllocationProbe& probe = allocationProbe();  // this thread's
  const int64_t liveBefore = probe.liveBlocks;
  const int64_t countBefore = probe.allocations;
  probe.failAt = plan.failAt == 0 ? 0 : countBefore + plan.failAt;
  probe.failAllAfter = false;

  test::Job job = test::jobForMode(plan.mode);
  job.variant = plan.variant;
  const JobSettings settings = test::makeSettings(job);
  OutputHandle handle = nullptr;
  ChunkList* list = nullptr;
  auto collect = [&](OutputResult result) {
    outcome.results.push_back(result);
    if (result != OUTPUT_OK) return;
    for (uint16_t k = 0; k < list->count; ++k)
      outcome.bytes.insert(outcome.bytes.end(), list->entries[k].address,
                           list->entries[k].address + list->entries[k].length);
    outcome.results.push_back(OutputComplete(&handle, 0));
  };
  auto flush = [&] {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const OutputResult result = OutputFlush(&handle, &list);
      collect(result);
      if (result != OUTPUT_NO_MEMORY) break;
    }
  };

  outcome.results.push_back(OutputOpen(&handle));
  if (handle != nullptr) {
    outcome.results.push_back(OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL));
    test::Lcg rng(plan.seed);
    std::vector<uint8_t> planes[kPlanes];
    for (int page = 0; page < plan.pages; ++page) {
      outcome.results.push_back(OutputInitPart(&handle, &settings));
      for (int32_t lineNumber = 0; lineNumber < kLines; ++lineNumber) {
        PlaneLineSet line{};
        line.lineNumber = lineNumber;
        int entry = 0;
        for (int p = 0; p < kPlanes; ++p) {
          const int bits = kPrintModes[plan.mode].planeBits[p];
          if (bits == 0) continue;
          fillPlane(rng, bits, planes[p]);
          line.planes[entry++] = {planes[p].data(), static_cast<int16_t>(kPixels), 0, 0};
        }
        collect(OutputProduceTwo(&handle, &line, &list));
      }
      if (plan.variant == 1) {
        outcome.results.push_back(OutputFormFeed(&handle, 0, 0));
        outcome.results.push_back(OutputComplete(&handle, 0));
      } else {
        flush();
      }
    }
    if (plan.variant == 1) flush();
    OutputClose(&handle);
  }
  outcome.allocations = probe.allocations - countBefore;
  outcome.leaked = probe.liveBlocks - liveBefore;
  probe.failAt = 0;
  return outcome;
}

// Eight threads, each with its own sequence of multi-page jobs: every mode
// family, both call-order variants, and jobs whose allocations fail at a
// chosen point (the probe counts per thread, so the failure hits the same
// allocation as in the job run alone).
TEST(ConcurrentJobs, EveryJobPrintsAsItDoesAlone) {
  constexpr int kThreads = 8;
  constexpr int kModes[] = {3, 5, 10, 0, 2, 13, 9, 15, 1, 7};
  std::vector<std::vector<JobPlan>> plans(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int j = 0; j < 3; ++j) {
      const int mode = kModes[(t * 3 + j) % std::size(kModes)];
      const auto variant = static_cast<int16_t>((t + j) % 2);
      const int64_t failAt = (t + j) % 3 == 0 ? 0 : 20 + 37 * t + 11 * j;
      plans[static_cast<size_t>(t)].push_back({mode, variant, 2, static_cast<uint32_t>(1000 * t + j), failAt});
    }
  }

  std::vector<std::vector<JobOutcome>> alone(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (const JobPlan& plan : plans[static_cast<size_t>(t)]) alone[static_cast<size_t>(t)].push_back(runJob(plan));

  std::vector<std::vector<JobOutcome>> together(kThreads);
  {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (const JobPlan& plan : plans[static_cast<size_t>(t)])
          together[static_cast<size_t>(t)].push_back(runJob(plan));
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  int failedCalls = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (size_t j = 0; j < plans[static_cast<size_t>(t)].size(); ++j) {
      const JobPlan& plan = plans[static_cast<size_t>(t)][j];
      const JobOutcome& expected = alone[static_cast<size_t>(t)][j];
      const JobOutcome& got = together[static_cast<size_t>(t)][j];
      SCOPED_TRACE(::testing::Message() << "thread " << t << ", job " << j << ": mode " << plan.mode
                                        << ", variant " << plan.variant << ", failing allocation "
                                        << plan.failAt);
      EXPECT_FALSE(expected.bytes.empty());
      EXPECT_EQ(expected.leaked, 0);
      EXPECT_EQ(got.results, expected.results);
      EXPECT_EQ(got.allocations, expected.allocations);
      EXPECT_EQ(got.leaked, 0);
      EXPECT_TRUE(got.bytes == expected.bytes) << "the bytes differ from the job run alone";
      for (const OutputResult r : expected.results) failedCalls += r == OUTPUT_NO_MEMORY ? 1 : 0;
    }
  }
  EXPECT_GT(failedCalls, 0) << "some jobs meet their failing allocation";
}

}  // namespace
}  // namespace inkweave
