#include "progress.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace inkweave::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait spins before it sleeps.
constexpr std::chrono::microseconds kSpinTime{40};

// A hint to the processor that the thread spins.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void Progress::raise(int32_t to) {
  int32_t now = value_.load(std::memory_order_relaxed);
  while (now < to && !value_.compare_exchange_weak(now, to, std::memory_order_seq_cst)) {
  }
  // A sleeper sets the count it waits for before it reads the count, and
  // the count is written before that is read: either the sleeper sees the
  // new count or it is seen and woken (under the lock, so not before it
  // sleeps).
  if (to >= wakeAt_.load(std::memory_order_seq_cst)) {
    const std::lock_guard<std::mutex> lock(mutex_);
    wakeAt_.store(kNobody, std::memory_order_seq_cst);
    woken_.notify_all();
  }
}

bool Progress::await(int32_t target, int32_t wakeAt, const std::atomic<bool>& stop) {
  if (value() < target) {
    const Clock::time_point until = Clock::now() + kSpinTime;
    for (int32_t round = 1; value() < target; ++round) {
      relax();
      if (round % 256 == 0) {
        if (Clock::now() >= until) break;
        std::this_thread::yield();
      }
    }
    wakeAt = std::max(wakeAt, target);
    std::unique_lock<std::mutex> lock(mutex_);
    while (value_.load(std::memory_order_seq_cst) < target) {
      // The least of the sleepers' counts: each sets its own again after
      // a wake that was not for it.
      int32_t least = wakeAt_.load(std::memory_order_seq_cst);
      while (wakeAt < least && !wakeAt_.compare_exchange_weak(least, wakeAt, std::memory_order_seq_cst)) {
      }
      if (value_.load(std::memory_order_seq_cst) >= wakeAt) break;
      woken_.wait(lock);
    }
  }
  return !stop.load(std::memory_order_acquire);
}

void Progress::release() { raise(kNobody); }

int32_t rowThreads() {
  auto processors = static_cast<int32_t>(std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
#endif
  return std::clamp(processors - 1, 1, 8);
}

}  // namespace inkweave::host
