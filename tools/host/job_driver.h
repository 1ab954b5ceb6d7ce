// One job through the library's ten entry points, as a driver's host module
// drives them: open, job initialisation, then per page the page
// initialisation, one line call per raster line and the flush. Every
// delivery's bytes go to the sink as the library hands them over, and the
// delivery is released at once: no page is held whole. Only the public
// header is used.
#pragma once

#include <inkweave/output.h>

#include <cstdint>
#include <span>
#include <string>

#include "mode_facts.h"

namespace inkweave::host {

// Where the printer stream goes. write() takes every byte or throws
// HostError(Failure::Output).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
};

// Writes to an open file descriptor, retrying short writes and EINTR.
class DescriptorSink : public ByteSink {
 public:
  // `name` names the output in messages.
  DescriptorSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void write(std::span<const uint8_t> bytes) override;

 private:
  int fd_;
  std::string name_;
};

// One plane's run of a line: packed pixels from pixel 0, null for none.
struct PlaneRun {
  const uint8_t* data;
  int16_t width;
  int16_t leftSkip;
};

class PrinterJob {
 public:
  // Opens a context and initialises the job; throws HostError(Library).
  PrinterJob(const JobRequest& request, ByteSink& sink);
  ~PrinterJob();
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;

  // Starts a page: HostError(Settings) when the settings have no print mode.
  void startPage();
  // Sends line `lineNumber` of the open page with one run per printed plane,
  // in plane order.
  void sendLine(int32_t lineNumber, std::span<const PlaneRun> runs);
  // Ends the open page.
  void endPage();

  bool pageOpen() const { return pageOpen_; }
  uint64_t bytesWritten() const { return bytesWritten_; }
  // Time spent in the sink's writes, when timing is on.
  double writingSeconds() const { return writingSeconds_; }
  void timeWriting(bool on) { timeWriting_ = on; }

 private:
  void take(const ChunkList* list);

  ByteSink& sink_;
  JobSettings settings_;
  OutputHandle handle_ = nullptr;
  bool pageOpen_ = false;
  uint64_t bytesWritten_ = 0;
  bool timeWriting_ = false;
  double writingSeconds_ = 0;
};

}  // namespace inkweave::host
