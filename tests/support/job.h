// The job settings the tests print with: one record of the settings the
// module reads, and the settings every page test uses for each print mode.
#pragma once

#include <inkweave/output.h>

#include <cstdint>

namespace inkweave::test {

// The settings the module reads; everything else of the record stays zero.
// The defaults (media code 0, quality code 20, paper size 1) select print
// mode 0.
struct Job {
  int16_t media = 0;
  int16_t quality = 20;  // quality index 0
  int16_t paper = 1;
  int16_t borderless = 0;
  int16_t blackOnly = 0;
  int16_t variant = 0;
  const HostCommandBlock* blocks = nullptr;
};

JobSettings makeSettings(const Job& job);

// Settings that select print mode `mode` (0 to 13 or 15) on paper size 1,
// a paper without edge control. The golden pages were recorded with these.
Job jobForMode(int mode);
// Every print mode that exists.
inline constexpr int kAllModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};

}  // namespace inkweave::test
