// A count that only grows, which threads wait on: first by spinning a little
// (the waits between the stages of a row's making are short), then asleep
// until the count reaches what they wait for. Used by the threads that make
// a page's rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace inkweave::host {

class Progress {
 public:
  int32_t value() const { return value_.load(std::memory_order_acquire); }
  // Raises the count to `to` (never lowers it) and wakes the sleepers it
  // gets to.
  void raise(int32_t to);
  // Waits until the count is at least `target`; false when `stop` was set
  // by then (see release). A wait that has to sleep sleeps until the count
  // is at least `wakeAt` (at least `target`): a waiter that can let the
  // count run on is woken less often.
  bool await(int32_t target, const std::atomic<bool>& stop) { return await(target, target, stop); }
  bool await(int32_t target, int32_t wakeAt, const std::atomic<bool>& stop);
  // Once `stop` is set: raises the count for good, so that every wait ends.
  void release();

 private:
  static constexpr int32_t kNobody = std::numeric_limits<int32_t>::max();
  std::atomic<int32_t> value_{0};
  // The least count a sleeper waits for, kNobody without sleepers.
  std::atomic<int32_t> wakeAt_{kNobody};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// Threads worth starting to make rows: the processors this program may run
// on, less one for the library's thread, at least 1 and at most 8.
int32_t rowThreads();

}  // namespace inkweave::host
