// A progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <cstdint>

namespace inkweave::cli {

class ProgressBar {
 public:
  // Draws nothing unless `wanted` and standard error is a terminal.
  ProgressBar(bool wanted, int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(int64_t done);
  // Clears the bar's line for a message; the next update draws it again.
  void pause();
  // Clears the bar's line for good.
  void finish();

 private:
  bool active_;
  int64_t total_;
  int32_t shown_ = -1;  // percentage on screen
};

}  // namespace inkweave::cli
