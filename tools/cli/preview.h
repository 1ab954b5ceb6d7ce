// A picture of what a stream prints: every decoded pass placed by the paper
// feed before it, its head rows and dot columns brought back to page
// positions, one ink colour per head slot, reduced to a given width.
#pragma once

#include <cstdint>
#include <vector>

#include "inks.h"
#include "stream_decoder.h"

namespace inkweave::cli {

struct PreviewPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t scale = 1;  // one pixel stands for scale x scale 600-dpi dots
  std::vector<uint8_t> rgb;
};

// Renders a stream that decoded without fault. The picture covers the dots
// printed, from the first to the last row and column with a dot, at the
// smallest whole scale that keeps it at most maxWidth pixels wide.
PreviewPicture renderPreview(const decoder::Stream& stream, int32_t maxWidth, const InkOrder& inks);

}  // namespace inkweave::cli
