// Runs a whole page through the ten entry points and collects the printer
// bytes it delivers, completing every delivery as a host would.
#pragma once

#include <inkweave/output.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "interface/context.h"
#include "support/host.h"
#include "support/job.h"
#include "support/runs.h"

namespace inkweave::test {

class PageJob {
 public:
  // Opens a context and initialises the job and the page; a refusal fails
  // the test.
  explicit PageJob(const Job& job);

  OutputContext& context() { return host_.ctx(); }
  Host& host() { return host_; }
  // Every byte delivered so far, in order.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Sends one host line: runs[j] for the j-th plane entry (empty = none).
  OutputResult line(int32_t lineNumber, std::span<const PlaneRun> runs);
  // A line written in place, such as {run, {}, {}}: a braced list does not
  // convert to a span by itself.
  OutputResult line(int32_t lineNumber, std::initializer_list<PlaneRun> runs) {
    return line(lineNumber, std::span<const PlaneRun>(runs.begin(), runs.size()));
  }
  OutputResult flush();

 private:
  // Keeps the delivered bytes of a call that succeeded and completes it.
  OutputResult collect(OutputResult result);

  Host host_;
  std::vector<uint8_t> bytes_;
};

}  // namespace inkweave::test
