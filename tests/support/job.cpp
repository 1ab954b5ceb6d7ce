/*
 * Bridges the tests' short job record and the full settings record of the module: one function
 * picks a job for a print mode, the other spreads a job over a cleared record.
 */
#include "support/job.h"

#include <gtest/gtest.h>

#include <cstring>

namespace inkweave::test {

JobSettings makeSettings(const Job& job) {
  JobSettings settings;
  // Cleared first, so the fields not assigned below reach the module as zero, not stack contents.
  std::memset(&settings, 0, sizeof settings);
  settings.mediaCode = job.media;
  settings.qualityCode = job.quality;
  settings.paperSize = job.paper;
  settings.borderless = job.borderless;
  settings.blackOnly = job.blackOnly;
  settings.callOrderVariant = job.variant;
  settings.commandBlocks = job.blocks;
  return settings;
}

Job jobForMode(int mode) {
  // Quality codes: 20 -> index 0, 15 -> 1, 10 -> 2, 5 -> 3, 0 -> 4.
  switch (mode) {
    // Fields left out keep their defaults from Job, so case 3 gives media 7, quality 10, paper 1.
    case 0: return {.quality = 20};
    case 1: return {.quality = 15};
    case 2: return {.quality = 10};
    case 3: return {.media = 7, .quality = 10};
    case 4: return {.quality = 5};
    case 5: return {.media = 29, .quality = 15};
    case 6: return {.media = 15, .quality = 10};
    case 7: return {.media = 1, .quality = 5};
    case 8: return {.quality = 5, .borderless = 1};
    case 9: return {.media = 15, .quality = 5};
    case 10: return {.media = 26, .quality = 0};
    case 11: return {.quality = 20, .blackOnly = 1};
    case 12: return {.quality = 15, .blackOnly = 1};
    case 13: return {.quality = 5, .blackOnly = 1};
    case 15: return {.quality = 10, .borderless = 1};
    // Mode 14 ends here too: the test is marked failed but runs on with the default job.
    default: ADD_FAILURE() << "no settings for print mode " << mode; return {};
  }
}

}  // namespace inkweave::test
