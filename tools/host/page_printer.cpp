#include "page_printer.h"

#include <vector>

#include "separation.h"

namespace inkweave::host {

bool printPage(PrinterJob& job, const PrintFacts& facts, const Placement& place, RowSource* source,
               const PageOptions& options) {
  const int32_t left = place.visibleLeft;
  const int32_t width = place.visibleWidth;
  const bool anyPicture = source != nullptr && width > 0 && place.visibleHeight > 0;
  Separator separator(facts.mode, options.inks, left, anyPicture ? width : 0);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  std::vector<PlaneRun> runs;
  const int32_t lineCount = place.area.height;
  const int32_t firstRow = place.visibleTop;
  const int32_t endRow = place.visibleTop + place.visibleHeight;

  job.startPage();
  bool complete = true;
  for (int32_t line = 0; line < lineCount; ++line) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
      complete = false;
      break;
    }
    runs.clear();
    const bool pictureLine = anyPicture && line >= firstRow && line < endRow;
    if (pictureLine) {
      source->row(line - place.top, left - place.left, width, rgb.data());
      separator.separate(rgb.data());
    }
    for (int32_t p = 0; p < kPlaneCount; ++p) {
      if (facts.facts->planeBits[static_cast<size_t>(p)] == 0) continue;
      if (pictureLine && separator.planeHasData(p)) {
        runs.push_back({separator.planeBytes(p).data(), static_cast<int16_t>(separator.lineWidth()),
                        static_cast<int16_t>(left)});
      } else {
        runs.push_back({nullptr, 0, 0});
      }
    }
    job.sendLine(line, runs);
    if (options.onLine) options.onLine(line + 1, lineCount);
  }
  job.endPage();
  return complete;
}

}  // namespace inkweave::host
