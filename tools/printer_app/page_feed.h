// One page of a job whose raster rows are handed over one at a time, as PAPPL
// hands them to a driver: host::printPage prints the page in a thread of its
// own and takes the rows from a small ring as it needs them, stretched to the
// page's placement. The caller's thread hands rows in and waits only while
// the ring is full; nothing of the page is held whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "job_driver.h"
#include "mode_facts.h"
#include "placement.h"
#include "raster_rows.h"

namespace inkweave::printer_app {

class PageFeed {
 public:
  // Starts the page on the job: `rows` rows of `format` cover `placement`.
  PageFeed(host::PrinterJob& job, const host::PrintFacts& facts, const host::Placement& placement,
           const host::RowFormat& format, int32_t rows);
  // Stops the page where it is and waits for it.
  ~PageFeed();
  PageFeed(const PageFeed&) = delete;
  PageFeed& operator=(const PageFeed&) = delete;

  // Hands over the next row (the format's bytes); false once the page takes
  // no more rows (it has ended, was stopped or failed).
  bool push(const uint8_t* row);
  // Stops the page before its next line; it is ended all the same.
  void stop();
  // No more rows: those not handed over are blank paper. Waits for the page
  // to end; true when every line was sent. Rethrows the page's failure.
  bool finish();

 private:
  void work();
  void take(uint8_t* row);

  static constexpr size_t kDepth = 16;

  host::PrinterJob& job_;
  const host::PrintFacts facts_;
  const host::Placement placement_;
  const host::RowFormat format_;
  const int32_t rows_;
  const size_t rowBytes_;
  std::vector<uint8_t> ring_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t pushed_ = 0;
  uint64_t taken_ = 0;
  bool inputEnded_ = false;
  bool pageEnded_ = false;
  bool complete_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

}  // namespace inkweave::printer_app
