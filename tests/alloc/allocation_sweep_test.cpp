// Allocation-failure sweeps: every allocation of open, job initialisation,
// page initialisation (every print mode) and the empty-page flush is made to
// fail in turn. Each failing call must report it, keep nothing of what it
// allocated, leave the call order where it was, and succeed when repeated.
#include <inkweave/output.h>

#include <gtest/gtest.h>

#include <functional>

#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Host;
using test::Job;
using test::ProbeScope;

struct Sweep {
  std::function<bool(Host&)> setup;        // runs without failures
  std::function<OutputResult(Host&)> call;  // the call under test
  OutputResult failure;
  OutputResult success;
  std::function<void(Host&)> afterFailure;  // further checks of a failed call
};

// Fails allocation N of the call for N = 1, 2, ... until the call needs
// fewer than N allocations; returns the allocations of the successful call.
int64_t runSweep(const Sweep& sweep) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    ProbeScope probe;
    bool done = false;
    int64_t used = 0;
    {
      Host host;
      if (!host.opened() || !sweep.setup(host)) {
        ADD_FAILURE() << "setup failed";
        return -1;
      }
      const int64_t liveBefore = probe.liveSinceStart();
      probe.mark();
      probe.failFromNow(n);
      const OutputResult result = sweep.call(host);
      used = probe.allocationsSinceMark();
      probe.clear();
      if (used < n) {
        EXPECT_EQ(result, sweep.success);
        done = true;
      } else {
        EXPECT_EQ(result, sweep.failure);
        EXPECT_EQ(probe.liveSinceStart(), liveBefore) << "the failed call keeps nothing";
        if (sweep.afterFailure) sweep.afterFailure(host);
        EXPECT_EQ(sweep.call(host), sweep.success) << "the call can be repeated";
      }
    }
    EXPECT_EQ(probe.liveSinceStart(), 0) << "nothing is left after the close";
    if (done) return used;
    if (testing::Test::HasFailure()) return -1;
  }
}

TEST(AllocationSweep, Open) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    ProbeScope probe;
    int dummy = 0;
    OutputHandle handle = &dummy;
    probe.failFromNow(n);
    const OutputResult result = OutputOpen(&handle);
    const int64_t used = probe.allocationsSinceMark();
    probe.clear();
    if (used < n) {
      EXPECT_EQ(result, OUTPUT_OPENED);
      EXPECT_EQ(used, 5) << "context, delivery record, list header, initial entry, call order";
      OutputClose(&handle);
      EXPECT_EQ(probe.liveSinceStart(), 0);
      break;
    }
    EXPECT_EQ(result, OUTPUT_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(probe.liveSinceStart(), 0);
    ASSERT_EQ(OutputOpen(&handle), OUTPUT_OPENED);
    OutputClose(&handle);
    EXPECT_EQ(probe.liveSinceStart(), 0);
  }
}

TEST(AllocationSweep, JobInitialisation) {
  const Job job = test::jobForMode(2);
  Sweep sweep;
  sweep.setup = [](Host&) { return true; };
  sweep.call = [&](Host& host) { return host.initJob(job); };
  sweep.failure = OUTPUT_NO_MEMORY;
  sweep.success = OUTPUT_OK;
  sweep.afterFailure = [](Host& host) {
    EXPECT_EQ(host.state(), 1);
    EXPECT_EQ(host.variant(), 0);
  };
  EXPECT_EQ(runSweep(sweep), 1) << "the first chunk";
}

TEST(AllocationSweep, PageInitialisationOfEveryPrintMode) {
  // Group buffers per mode: ring rows / 8 of every printed plane. Modes 3,
  // 6 and 9 are swept on media of their own (media codes 1, 18 and 36), not
  // on those of the page tests.
  struct Case {
    int mode;
    int64_t groups;
    Job job;
  };
  const Case cases[] = {
      {0, 3 * 56 + 40, test::jobForMode(0)},
      {1, 3 * 56 + 40, test::jobForMode(1)},
      {2, 3 * 78 + 56, test::jobForMode(2)},
      {3, 3 * 36 + 16, {.media = 1, .quality = 15}},
      {4, 3 * 36 + 16, test::jobForMode(4)},
      {5, 3 * 16, test::jobForMode(5)},
      {6, 3 * 16, {.media = 18, .quality = 10}},
      {7, 3 * 36 + 16, test::jobForMode(7)},
      {8, 3 * 16, test::jobForMode(8)},
      {9, 3 * 16, {.media = 36, .quality = 10}},
      {10, 3 * 16, test::jobForMode(10)},
      {11, 40, test::jobForMode(11)},
      {12, 40, test::jobForMode(12)},
      {13, 40, test::jobForMode(13)},
      {15, 3 * 16, test::jobForMode(15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "print mode " << c.mode);
    const Job& job = c.job;
    {
      Host check;
      ASSERT_TRUE(check.startPage(job));
      ASSERT_EQ(check.ctx().page.printMode, c.mode);
    }
    Sweep sweep;
    sweep.setup = [&](Host& host) { return host.initJob(job) == OUTPUT_OK; };
    sweep.call = [&](Host& host) { return host.initPage(job); };
    sweep.failure = OUTPUT_NO_MEMORY;
    sweep.success = OUTPUT_OK;
    sweep.afterFailure = [](Host& host) {
      EXPECT_EQ(host.state(), 2);
      for (const auto& store : host.ctx().stores.bandStores)
        for (const auto& group : store.groups) ASSERT_EQ(group.buffer, nullptr);
    };
    EXPECT_EQ(runSweep(sweep), c.groups);
    if (HasFailure()) return;
  }
}

TEST(AllocationSweep, EmptyPageFlush) {
  for (int mode : {2, 11, 15}) {
    SCOPED_TRACE(testing::Message() << "print mode " << mode);
    const Job job = test::jobForMode(mode);
    ChunkList sentinel{};
    Sweep sweep;
    sweep.setup = [&](Host& host) {
      if (!host.startPage(job)) return false;
      if (host.produce(test::blankLine(0)) != OUTPUT_OK || host.complete() != OUTPUT_OK) return false;
      host.list = &sentinel;
      return true;
    };
    sweep.call = [](Host& host) { return host.flush(); };
    sweep.failure = OUTPUT_NO_MEMORY;
    sweep.success = OUTPUT_OK;
    sweep.afterFailure = [&](Host& host) {
      EXPECT_EQ(host.list, &sentinel) << "nothing is delivered";
      EXPECT_EQ(host.ctx().delivery.outputPending, 0);
      EXPECT_EQ(host.state(), 3);
      EXPECT_TRUE(host.ctx().stores.bandStores[3].groups[0].buffer != nullptr ||
                  host.ctx().stores.bandStores[0].groups[0].buffer != nullptr)
          << "the page keeps its band stores";
    };
    EXPECT_EQ(runSweep(sweep), 1) << "the entry array";
    if (HasFailure()) return;
  }
}

// After a refused flush the page can still be ended normally and its bytes
// are those of an untouched empty page.
TEST(AllocationSweep, FlushAfterAFailedFlushSendsTheFullSequence) {
  Host host;
  ASSERT_TRUE(host.startPage(test::jobForMode(11)));
  {
    ProbeScope probe;
    probe.failFromNow(1, true);
    EXPECT_EQ(host.flush(), OUTPUT_NO_MEMORY);
  }
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  EXPECT_EQ(test::lettersOf(test::parseCommands(host.delivered())), "HhbrfmN");
  EXPECT_EQ(host.state(), 7);
}

}  // namespace
}  // namespace inkweave
