/*
 * Drives the output library for one job and passes the bytes it hands back to a sink. The
 * constructor fills one settings record and opens the handle, and each page start presents that
 * same record again. Lines and the page flush both yield a chunk list, which one shared routine
 * writes, counts and gives back to the library. An unexpected library result becomes a HostError.
 * The caller keeps the order: startPage, then sendLine for each line, then endPage.
 */
#include "job_driver.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "host_error.h"

namespace inkweave::host {
namespace {

std::string hex4(OutputResult result) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Takes four bits at a time from the highest digit down, so 26 gives 0x001A.
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(result >> shift) & 15];
  return text;
}

[[noreturn]] void refused(const char* call, OutputResult result) {
  throw HostError(Failure::Library, std::string(call) + " returned " + hex4(result));
}

}  // namespace

void DescriptorSink::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      // The interrupted call wrote nothing, so `done` still stands and the same range is tried
      // again.
      if (errno == EINTR) continue;
      throw HostError(Failure::Output, "cannot write " + name_ + ": " + std::strerror(errno));
    }
    done += static_cast<size_t>(put);
  }
}

PrinterJob::PrinterJob(const JobRequest& request, ByteSink& sink) : sink_(sink) {
  std::memset(&settings_, 0, sizeof settings_);
  settings_.mediaCode = request.mediaCode;
  settings_.qualityCode = request.qualityCode;
  settings_.paperSize = request.paperSize;
  settings_.borderless = request.borderless ? 1 : 0;
  settings_.blackOnly = request.blackOnly ? 1 : 0;
  settings_.commandBlocks = nullptr;

  const OutputResult opened = OutputOpen(&handle_);
  if (opened != OUTPUT_OPENED) refused("OutputOpen", opened);
  const OutputResult job = OutputInitTwo(&handle_, &settings_, OUTPUT_INTERFACE_MODEL);
  if (job != OUTPUT_OK) {
    // A constructor that throws gets no destructor call, so the handle is closed here.
    OutputClose(&handle_);
    refused("OutputInitTwo", job);
  }
}

PrinterJob::~PrinterJob() { OutputClose(&handle_); }

void PrinterJob::startPage() {
  const OutputResult page = OutputInitPart(&handle_, &settings_);
  if (page == OUTPUT_UNSUPPORTED) throw HostError(Failure::Settings, "the library has no print mode for these settings");
  if (page != OUTPUT_OK) refused("OutputInitPart", page);
  // Set only once the library has accepted the page, so a refused start does not leave it marked
  // open.
  pageOpen_ = true;
}

// The delivery is written before it is released: its blocks stay valid
// until OutputComplete.
void PrinterJob::take(const ChunkList* list) {
  const auto started = timeWriting_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  for (uint16_t i = 0; i < list->count; ++i) {
    const ChunkListEntry& entry = list->entries[i];
    sink_.write({entry.address, entry.length});
    bytesWritten_ += entry.length;
  }
  if (timeWriting_) {
    writingSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  const OutputResult released = OutputComplete(&handle_, 0);
  if (released != OUTPUT_OK) refused("OutputComplete", released);
}

void PrinterJob::sendLine(int32_t lineNumber, std::span<const PlaneRun> runs) {
  PlaneLineSet line;
  std::memset(&line, 0, sizeof line);
  line.lineNumber = lineNumber;
  // Planes without a run keep the null data and zero width of the memset.
  for (size_t j = 0; j < runs.size() && j < 7; ++j) {
    line.planes[j].data = runs[j].data;
    line.planes[j].width = runs[j].width;
    line.planes[j].leftSkip = runs[j].leftSkip;
    line.planes[j].rightSkip = 0;
  }
  ChunkList* list = nullptr;
  const OutputResult result = OutputProduceTwo(&handle_, &line, &list);
  if (result != OUTPUT_OK) refused("OutputProduceTwo", result);
  take(list);
}

void PrinterJob::endPage() {
  // Cleared before the flush, so that a page whose flush throws no longer counts as open.
  pageOpen_ = false;
  ChunkList* list = nullptr;
  const OutputResult result = OutputFlush(&handle_, &list);
  if (result != OUTPUT_OK) refused("OutputFlush", result);
  take(list);
}

}  // namespace inkweave::host
