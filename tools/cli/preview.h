// A picture of what a stream prints: every decoded pass placed by the paper
// feed before it, its head rows and dot columns brought back to page
// positions, one ink colour per head slot, reduced to a given width.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "inks.h"
#include "stream_decoder.h"

namespace inkweave::cli {

// The tallest preview, in pixels. A whole page of the tallest paper the tool
// knows (A4 portrait, some 7100 rows of 600-dpi dots) fits at one pixel per
// dot; a taller extent (many pages, long feeds) is reduced further, so that
// the picture never holds more than --preview-width x this many pixels.
inline constexpr int32_t kMaxPreviewHeight = 10000;

// The outlines' colours, which no ink or mix of inks on white gives: red
// around the paper, blue around the printable area where it is not the
// paper's edge (the bleed of a borderless page, the paper beyond the longest
// line).
inline constexpr uint8_t kPaperOutline[3] = {255, 0, 0};
inline constexpr uint8_t kAreaOutline[3] = {0, 0, 255};

struct PreviewPicture {
  int32_t width = 0;
  int32_t height = 0;
  int64_t scale = 1;           // one pixel stands for scale x scale 600-dpi dots
  bool heightLimited = false;  // the height limit, not the width, set the scale
  std::vector<uint8_t> rgb;
  // The paper size code outlined on each page, none where the stream does
  // not tell its paper.
  std::vector<std::optional<int16_t>> pagePapers;
};

// Renders a stream that decoded without fault. The picture covers the dots
// printed, from the first to the last row and column with a dot, and on each
// page whose paper the stream tells (see paperOf) the paper and the
// printable area, each outlined by a line one pixel wide just outside it,
// beneath the ink. It
// is drawn at the smallest whole scale that keeps it at most maxWidth pixels
// wide and kMaxPreviewHeight pixels tall.
PreviewPicture renderPreview(const decoder::Stream& stream, int32_t maxWidth, const host::InkOrder& inks);

}  // namespace inkweave::cli
