/*
 * Draws a 40-cell bar on standard error, overwriting it in place when the whole percentage
 * changes, and clears it when paused, finished or destroyed.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace inkweave::cli {

// A total of zero or less turns the bar off, which keeps update's division valid.
ProgressBar::ProgressBar(bool wanted, int64_t total)
    : active_(wanted && total > 0 && ::isatty(STDERR_FILENO) == 1), total_(total) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int64_t done) {
  if (!active_) return;
  const auto percent = static_cast<int32_t>(done * 100 / total_);
  if (percent == shown_) return;
  shown_ = percent;
  constexpr int32_t kWidth = 40;
  const int32_t filled = percent * kWidth / 100;
  std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kWidth - filled), ' ') + "] " + std::to_string(percent) + "%";
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBar::pause() {
  if (!active_ || shown_ < 0) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // Makes the next update redraw even at an unchanged percentage.
  shown_ = -1;
}

void ProgressBar::finish() {
  if (!active_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // Turns the destructor's later call into a no-op.
  active_ = false;
}

}  // namespace inkweave::cli
