// A picture of what a stream prints: every decoded pass placed by the paper
// feed before it, its head rows and dot columns brought back to page
// positions, one ink colour per head slot, reduced to a given width.
#pragma once

#include <cstdint>
#include <vector>

#include "inks.h"
#include "stream_decoder.h"

namespace inkweave::cli {

// The tallest preview, in pixels. A whole page of the tallest paper the tool
// knows (A4 portrait, some 7100 rows of 600-dpi dots) fits at one pixel per
// dot; a taller extent (many pages, long feeds) is reduced further, so that
// the picture never holds more than --preview-width x this many pixels.
inline constexpr int32_t kMaxPreviewHeight = 10000;

struct PreviewPicture {
  int32_t width = 0;
  int32_t height = 0;
  int64_t scale = 1;           // one pixel stands for scale x scale 600-dpi dots
  bool heightLimited = false;  // the height limit, not the width, set the scale
  std::vector<uint8_t> rgb;
};

// Renders a stream that decoded without fault. The picture covers the dots
// printed, from the first to the last row and column with a dot, at the
// smallest whole scale that keeps it at most maxWidth pixels wide and
// kMaxPreviewHeight pixels tall.
PreviewPicture renderPreview(const decoder::Stream& stream, int32_t maxWidth, const host::InkOrder& inks);

}  // namespace inkweave::cli
