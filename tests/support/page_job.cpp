/*
 * Drives one page through a Host and gathers its output: each line or flush goes to the host, then
 * through collect, which appends the bytes and completes the delivery.
 */
#include "support/page_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace inkweave::test {

PageJob::PageJob(const Job& job) {
  EXPECT_EQ(host_.initJob(job), OUTPUT_OK);
  EXPECT_EQ(host_.initPage(job), OUTPUT_OK);
}

OutputResult PageJob::line(int32_t lineNumber, std::span<const PlaneRun> runs) {
  PlaneLineSet set = blankLine(lineNumber);
  // Runs beyond the plane entries of the line are dropped.
  const size_t count = std::min(runs.size(), std::size(set.planes));
  for (size_t j = 0; j < count; ++j) {
    if (runs[j].bytes.empty()) continue;
    set.planes[j].data = runs[j].bytes.data();
    set.planes[j].width = runs[j].width;
  }
  return collect(host_.produce(set));
}

OutputResult PageJob::flush() { return collect(host_.flush()); }

OutputResult PageJob::collect(OutputResult result) {
  // A failed call adds no bytes and is not completed.
  if (result != OUTPUT_OK) return result;
  const std::vector<uint8_t> delivered = host_.delivered();
  bytes_.insert(bytes_.end(), delivered.begin(), delivered.end());
  EXPECT_EQ(host_.complete(), OUTPUT_OK);
  return result;
}

}  // namespace inkweave::test
