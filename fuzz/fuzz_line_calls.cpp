// Drives whole jobs from arbitrary bytes: settings, then line records with
// any widths, skips and line numbers. Every call must return one of its
// result codes, and closing must leave no block behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <inkweave/output.h>

#include "interface/memory.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
  bool done() const { return at >= size; }
};

constexpr int16_t kMedia[] = {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37, 99};
constexpr int16_t kQuality[] = {0, 5, 10, 15, 20};
constexpr int16_t kPaper[] = {1, 3, 4, 8, 13, 14, 20, 21, 46, 50, 51, 52, 55, 56, 59, 2};

bool isResult(OutputResult r) {
  return r == OUTPUT_OK || r == OUTPUT_REFUSED || r == OUTPUT_UNSUPPORTED || r == OUTPUT_NO_MEMORY ||
         r == OUTPUT_BAD_LINE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  JobSettings settings{};
  settings.mediaCode = kMedia[in.byte() % 16];
  settings.qualityCode = kQuality[in.byte() % 5];
  settings.paperSize = kPaper[in.byte() % 16];
  const uint8_t flags = in.byte();
  settings.borderless = flags & 1;
  settings.blackOnly = (flags >> 1) & 1;
  settings.callOrderVariant = (flags >> 2) & 1;

  const int64_t liveBefore = inkweave::allocationProbe().liveBlocks;
  OutputHandle handle = nullptr;
  if (OutputOpen(&handle) != OUTPUT_OPENED) std::abort();
  OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL);
  OutputInitPart(&handle, &settings);

  std::vector<uint8_t> pixels(4096);
  int32_t lineNumber = 0;
  ChunkList* list = nullptr;
  while (!in.done()) {
    PlaneLineSet line{};
    const uint8_t step = in.byte();
    lineNumber += step < 250 ? step % 8 : in.word();
    line.lineNumber = lineNumber;
    const uint8_t planes = in.byte();
    for (int j = 0; j < 7; ++j) {
      if (((planes >> j) & 1) == 0) continue;
      const size_t bytes = in.byte() % 64 + 1;
      const size_t start = in.byte() * 8u;
      for (size_t k = 0; k < bytes && start + k < pixels.size(); ++k) pixels[start + k] = in.byte();
      line.planes[j].data = pixels.data();
      // At most two pixels per byte, so the run stays within the bytes given
      // at every depth.
      line.planes[j].width = static_cast<int16_t>(2 * (start + bytes));
      line.planes[j].leftSkip = static_cast<int16_t>(in.byte() % 32 == 0 ? -1 : in.byte() % 16);
      line.planes[j].rightSkip = static_cast<int16_t>(in.byte() % 16);
    }
    const OutputResult produced = OutputProduceTwo(&handle, &line, &list);
    if (!isResult(produced)) std::abort();
    if (produced == OUTPUT_OK) OutputComplete(&handle, 0);
    if (in.byte() == 0xFF) {
      OutputFormFeed(&handle, 0, 0);
      OutputComplete(&handle, 0);
      OutputInitPart(&handle, &settings);
    }
  }
  if (OutputFlush(&handle, &list) == OUTPUT_OK) OutputComplete(&handle, 0);
  OutputClose(&handle);
  if (handle != nullptr || inkweave::allocationProbe().liveBlocks != liveBefore) std::abort();
  return 0;
}
