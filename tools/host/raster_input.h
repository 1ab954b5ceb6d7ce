// CUPS raster read from a file descriptor through libcups, with the bytes
// counted on their way in: a raster that ends cleanly after a page is told
// apart from one cut off inside a page header and from a header that libcups
// rejects. Waiting for input gives up once the job is cancelled, so that a
// cancelled job never hangs on a silent producer. The CUPS filter reads its
// input so, and the printer application the raster its PDF renderer makes.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace inkweave::host {

class RasterInput {
 public:
  // Asked while waiting for input: true once the job is cancelled.
  using CancelCheck = std::function<bool()>;

  // Reads the raster's sync word; throws HostError(Input) when the input is
  // empty or no CUPS raster.
  RasterInput(int fd, CancelCheck cancelled);
  ~RasterInput();
  RasterInput(const RasterInput&) = delete;
  RasterInput& operator=(const RasterInput&) = delete;

  // Reads the next page header: false at the end of the raster (or once the
  // job is cancelled). Throws HostError(Input) for a header cut off or
  // rejected, naming page `pageNumber` and the fault.
  bool nextPage(cups_page_header2_t& header, int32_t pageNumber);
  // Reads one row of the page; false when the raster ends first or the job
  // is cancelled.
  bool readRow(uint8_t* row, size_t bytes);

  bool cancelled() const { return cancelled_(); }
  // Why the input could not be read, empty when it could.
  const std::string& readError() const { return readError_; }
  uint64_t bytesRead() const { return delivered_; }

 private:
  static ssize_t callback(void* context, unsigned char* buffer, size_t length);
  ssize_t deliver(unsigned char* buffer, size_t length);
  bool refill();

  int fd_;
  CancelCheck cancelled_;
  std::vector<unsigned char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool endOfInput_ = false;
  std::string readError_;                // why the descriptor could not be read
  uint32_t sync_ = 0;                    // the raster's first four bytes
  bool capturing_ = false;               // the bytes handed over are kept in captured_
  std::vector<unsigned char> captured_;  // those of the last page header
  bool shortDelivery_ = false;           // a request of libcups found no byte left
  uint64_t delivered_ = 0;               // bytes handed to libcups
  cups_raster_t* raster_ = nullptr;
};

}  // namespace inkweave::host
