#include "raster_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host_error.h"

namespace inkweave::host {
namespace {

// libcups reads a compressed raster through a buffer of its own: when it
// needs a few bytes it asks for a whole buffer, 64 KiB or more. Such a
// request gets one byte, so that libcups never holds bytes beyond those it
// has parsed, and the bytes handed over end exactly where a page's data ends.
// Every other request (a header, a run of pixels, an uncompressed row) gets
// as much as is at hand.
constexpr size_t kReadAheadRequest = 65536;
// How long one wait for input lasts before the cancel flag is looked at again.
constexpr int kPollMilliseconds = 100;

// libcups's reason for its last refusal, when it gives one.
std::string rasterError() {
  const char* reason = cupsRasterErrorString();
  std::string text = reason != nullptr ? reason : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The sizes a header that libcups refused holds, from its bytes as they came.
std::string describeHeader(const std::vector<unsigned char>& bytes, bool swapped) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
  unsigned fields[5] = {header.cupsWidth, header.cupsHeight, header.cupsBitsPerColor, header.cupsBitsPerPixel,
                        header.cupsBytesPerLine};
  for (unsigned& field : fields) {
    if (swapped) field = __builtin_bswap32(field);
  }
  return std::to_string(fields[0]) + " x " + std::to_string(fields[1]) + " pixels, " + std::to_string(fields[2]) +
         " bits a colour, " + std::to_string(fields[3]) + " bits a pixel, " + std::to_string(fields[4]) +
         " bytes a row";
}

}  // namespace

// The sync word's bytes are kept: they tell the byte order of the headers.
RasterInput::RasterInput(int fd, CancelCheck cancelled)
    : fd_(fd), cancelled_(std::move(cancelled)), buffer_(size_t{64} << 10) {
  capturing_ = true;
  raster_ = cupsRasterOpenIO(&RasterInput::callback, this, CUPS_RASTER_READ);
  capturing_ = false;
  if (captured_.size() >= sizeof sync_) std::memcpy(&sync_, captured_.data(), sizeof sync_);
  if (raster_ != nullptr || this->cancelled()) return;
  if (!readError_.empty()) throw HostError(Failure::Input, "cannot read the raster: " + readError_);
  if (delivered_ == 0) throw HostError(Failure::Input, "the input is empty; it holds no raster");
  const std::string reason = rasterError();
  throw HostError(Failure::Input, "the input is not a CUPS raster" + (reason.empty() ? "" : ": " + reason));
}

RasterInput::~RasterInput() {
  if (raster_ != nullptr) cupsRasterClose(raster_);
}

// libcups's read callback: the input object is its context.
ssize_t RasterInput::callback(void* context, unsigned char* buffer, size_t length) {
  return static_cast<RasterInput*>(context)->deliver(buffer, length);
}

// Hands libcups the bytes at hand, one byte for a read-ahead request (see
// kReadAheadRequest); 0 at the end of the input, -1 when it cannot be read.
ssize_t RasterInput::deliver(unsigned char* buffer, size_t length) {
  if (length >= kReadAheadRequest) length = 1;
  if (begin_ == end_ && !refill()) {
    shortDelivery_ = true;
    return readError_.empty() ? 0 : -1;
  }
  const size_t count = std::min(length, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, count);
  if (capturing_) captured_.insert(captured_.end(), buffer, buffer + count);
  begin_ += count;
  delivered_ += count;
  return static_cast<ssize_t>(count);
}

// Waits for input in short polls, so that a cancelled job stops waiting
// within one of them.
bool RasterInput::refill() {
  while (!endOfInput_ && readError_.empty()) {
    if (cancelled()) return false;
    pollfd wanted{fd_, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) readError_ = std::strerror(errno);
    if (ready <= 0) continue;
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) readError_ = std::strerror(errno);
      continue;
    }
    if (got == 0) {
      endOfInput_ = true;
      break;
    }
    begin_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }
  return false;
}

// A header read that fails tells its cause by the bytes handed over: none at
// the end of the input is the raster's end, some and then the end a header
// cut off, a whole one a header libcups refused.
bool RasterInput::nextPage(cups_page_header2_t& header, int32_t pageNumber) {
  shortDelivery_ = false;
  const uint64_t before = delivered_;
  captured_.clear();
  capturing_ = true;
  const bool read = cupsRasterReadHeader2(raster_, &header) != 0;
  capturing_ = false;
  if (read) return true;
  if (cancelled()) return false;
  const std::string page = "page " + std::to_string(pageNumber);
  if (!readError_.empty()) throw HostError(Failure::Input, "cannot read the header of " + page + ": " + readError_);
  if (shortDelivery_ && delivered_ == before) return false;
  if (shortDelivery_) throw HostError(Failure::Input, "the raster ends inside the header of " + page);
  const bool swapped = sync_ == CUPS_RASTER_REVSYNC || sync_ == CUPS_RASTER_REVSYNCv1 || sync_ == CUPS_RASTER_REVSYNCv2;
  const std::string reason = rasterError();
  throw HostError(Failure::Input, page + " has a bad header (" + describeHeader(captured_, swapped) + ")" +
                                      (reason.empty() ? "" : ": " + reason));
}

// libcups returns the bytes read, fewer than a row when the input ends.
bool RasterInput::readRow(uint8_t* row, size_t bytes) {
  return cupsRasterReadPixels(raster_, row, static_cast<unsigned>(bytes)) == bytes;
}

}  // namespace inkweave::host
