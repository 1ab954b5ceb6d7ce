// Runs whole jobs through the ten entry points and collects the printer
// bytes they deliver, as a host would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include <inkweave/output.h>

#include "interface/context.h"
#include "passes/drop_count.h"
#include "support/host.h"

namespace inkweave::testing {

struct JobConfig {
  int16_t mediaCode;
  int16_t qualityCode;
  int16_t paperSize;
  int16_t borderless;
  int16_t blackOnly;
};

// Settings that select each print mode on a paper without edge control.
inline JobConfig configForMode(int32_t mode) {
  switch (mode) {
    case 0: return {0, 20, 1, 0, 0};
    case 1: return {0, 15, 1, 0, 0};
    case 2: return {0, 10, 1, 0, 0};
    case 3: return {7, 10, 1, 0, 0};
    case 4: return {0, 5, 1, 0, 0};
    case 5: return {29, 15, 1, 0, 0};
    case 6: return {15, 10, 1, 0, 0};
    case 7: return {1, 5, 1, 0, 0};
    case 8: return {0, 5, 1, 1, 0};
    case 9: return {15, 5, 1, 0, 0};
    case 10: return {26, 0, 1, 0, 0};
    case 11: return {0, 20, 1, 0, 1};
    case 12: return {0, 15, 1, 0, 1};
    case 13: return {0, 5, 1, 0, 1};
    default: return {0, 10, 1, 1, 0};  // 15
  }
}

inline JobSettings settingsFor(const JobConfig& config) {
  return test::makeSettings({config.mediaCode, config.qualityCode, config.paperSize, config.borderless,
                             config.blackOnly});
}

class PageJob {
 public:
  explicit PageJob(const JobConfig& config) : settings_(settingsFor(config)) {
    EXPECT_EQ(OutputOpen(&handle_), OUTPUT_OPENED);
    EXPECT_EQ(OutputInitTwo(&handle_, &settings_, OUTPUT_INTERFACE_MODEL), OUTPUT_OK);
    EXPECT_EQ(OutputInitPart(&handle_, &settings_), OUTPUT_OK);
  }
  ~PageJob() { OutputClose(&handle_); }
  PageJob(const PageJob&) = delete;
  PageJob& operator=(const PageJob&) = delete;

  OutputContext& context() { return *static_cast<OutputContext*>(handle_); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Sends one host line: runs[j] for the j-th printed plane (empty = none).
  OutputResult line(int32_t lineNumber, std::span<const PlaneRun> runs) {
    PlaneLineSet set{};
    set.lineNumber = lineNumber;
    const size_t count = std::min(runs.size(), std::size(set.planes));
    for (size_t j = 0; j < count; ++j) {
      if (runs[j].bytes.empty()) continue;
      set.planes[j].data = runs[j].bytes.data();
      set.planes[j].width = runs[j].width;
    }
    ChunkList* list = nullptr;
    const OutputResult result = OutputProduceTwo(&handle_, &set, &list);
    if (result == OUTPUT_OK) collect(list);
    return result;
  }
  // A line written in place, such as {run, {}, {}}: a braced list does not
  // convert to a span by itself.
  OutputResult line(int32_t lineNumber, std::initializer_list<PlaneRun> runs) {
    return line(lineNumber, std::span<const PlaneRun>(runs.begin(), runs.size()));
  }

  OutputResult flush() {
    ChunkList* list = nullptr;
    const OutputResult result = OutputFlush(&handle_, &list);
    if (result == OUTPUT_OK) collect(list);
    return result;
  }

 private:
  void collect(ChunkList* list) {
    for (uint16_t i = 0; i < list->count; ++i)
      bytes_.insert(bytes_.end(), list->entries[i].address, list->entries[i].address + list->entries[i].length);
    EXPECT_EQ(OutputComplete(&handle_, 0), OUTPUT_OK);
  }

  JobSettings settings_;
  OutputHandle handle_ = nullptr;
  std::vector<uint8_t> bytes_;
};

// A run of random pixel levels (0 with probability `blank`) in pixels
// [from, to) of a plane of `bits` bits per pixel.
inline PlaneRun randomRun(std::mt19937& rng, int bits, int32_t from, int32_t to, double blank) {
  PlaneRun run;
  const int32_t ppb = 8 / bits;
  run.width = static_cast<int16_t>(to);
  run.bytes.assign(static_cast<size_t>((to + ppb - 1) / ppb), 0);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::uniform_int_distribution<int> level(1, (1 << bits) - 1);
  for (int32_t x = from; x < to; ++x) {
    if (coin(rng) < blank) continue;
    const int shift = 8 - bits * (static_cast<int>(x % ppb) + 1);
    run.bytes[static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level(rng) << shift);
  }
  return run;
}

}  // namespace inkweave::testing
