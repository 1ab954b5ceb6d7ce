/*
 * Passes raster rows from the caller's thread to a worker thread that prints one page. push fills
 * the ring and take, called from the worker, empties it; both wait on one condition variable under
 * one mutex. The caller pushes its rows and then calls finish, which reports the outcome, while
 * the destructor stops a page left unfinished.
 */
#include "page_feed.h"

#include <cstring>

#include "host_error.h"
#include "page_printer.h"

namespace inkweave::printer_app {

PageFeed::PageFeed(host::PrinterJob& job, const host::PrintFacts& facts, const host::Placement& placement,
                   const host::RowFormat& format, int32_t rows)
    : job_(job),
      facts_(facts),
      placement_(placement),
      format_(format),
      rows_(rows),
      rowBytes_(host::rowBytes(format)),
      ring_(rowBytes_ * kDepth) {
  // Started in the body, once the members that work() uses are initialised.
  worker_ = std::thread([this] { work(); });
}

PageFeed::~PageFeed() {
  stop();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    inputEnded_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// A page stopped by a failure is ended all the same where the library can,
// so that the stream sent so far stays well-formed.
void PageFeed::work() {
  try {
    host::StreamedRows rows(format_, rows_, placement_.width, placement_.height, [this](uint8_t* row) { take(row); });
    host::PageOptions options;
    options.stop = &stop_;
    options.pipelined = true;
    const bool complete = host::printPage(job_, facts_, placement_, &rows, options);
    const std::lock_guard<std::mutex> lock(mutex_);
    complete_ = complete;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (job_.pageOpen()) {
      try {
        job_.endPage();
      } catch (const host::HostError&) {
        // The failure that stopped the page is the one reported.
      }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pageEnded_ = true;
  }
  changed_.notify_all();
}

// The page's next row, or blank paper once the input has ended or the page
// is stopped.
void PageFeed::take(uint8_t* row) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return pushed_ > taken_ || inputEnded_ || stop_.load(); });
  // Rows still in the ring are delivered first, even after the input has ended.
  if (pushed_ == taken_) {
    lock.unlock();
    host::blankRow(format_, row);
    return;
  }
  // The counters only grow and the remainder picks the slot: with 16 slots, row 16 reuses slot 0,
  // which push allows only once row 0 is taken.
  std::memcpy(row, ring_.data() + (taken_ % kDepth) * rowBytes_, rowBytes_);
  ++taken_;
  lock.unlock();
  changed_.notify_all();
}

bool PageFeed::push(const uint8_t* row) {
  std::unique_lock<std::mutex> lock(mutex_);
  // pageEnded_ is part of the condition because a page that has ended takes no more rows, and a
  // full ring would block the caller for good.
  changed_.wait(lock, [&] { return pushed_ - taken_ < kDepth || pageEnded_ || stop_.load(); });
  if (pageEnded_ || stop_.load() || inputEnded_) return false;
  std::memcpy(ring_.data() + (pushed_ % kDepth) * rowBytes_, row, rowBytes_);
  ++pushed_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void PageFeed::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
}

bool PageFeed::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    inputEnded_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  // After the join the worker writes nothing more, so failure_ and complete_ are read without the
  // lock.
  if (failure_) std::rethrow_exception(failure_);
  return complete_;
}

}  // namespace inkweave::printer_app
