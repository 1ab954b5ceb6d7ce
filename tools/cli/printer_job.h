// One page through the library's ten entry points, as the driver's host
// module drives them: open, job and page initialisation, one line call per
// raster line, the flush, and the release of every delivery once its bytes
// are taken. Only the public header is used.
#pragma once

#include <inkweave/output.h>

#include <cstdint>
#include <span>
#include <vector>

namespace inkweave::cli {

struct JobRequest {
  int16_t mediaCode;
  int16_t qualityCode;
  int16_t paperSize;
  bool borderless;
  bool blackOnly;
};

// One plane's run of a line: packed pixels from pixel 0, null for none.
struct PlaneRun {
  const uint8_t* data;
  int16_t width;
  int16_t leftSkip;
};

class PrinterJob {
 public:
  // Opens a context and initialises the job and its page; throws CliError.
  explicit PrinterJob(const JobRequest& request);
  ~PrinterJob();
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;

  // Sends line `lineNumber` with one run per printed plane, in plane order.
  void sendLine(int32_t lineNumber, std::span<const PlaneRun> runs);
  // Ends the page and takes its last delivery.
  void finishPage();

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void take(const ChunkList* list, const char* call);

  JobSettings settings_;
  OutputHandle handle_ = nullptr;
  std::vector<uint8_t> bytes_;
};

}  // namespace inkweave::cli
