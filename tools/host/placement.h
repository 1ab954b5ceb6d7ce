// Where a picture lands on the page: the area the paper and the print mode
// can print, the picture's orientation, size and position on it, and the part
// of it that lies on the paper. Sizes are host pixels of the print mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mode_facts.h"

namespace inkweave::host {

// How the picture is sized.
enum class Fit : uint8_t {
  Paper,  // as large as the printable area allows (the default)
  None,   // one picture pixel per host pixel
  Box,    // as large as a box of host pixels allows
  Scale,  // a percentage of the size that fits the printable area
  Dpi,    // the picture's own resolution: so many picture pixels per inch
};

// Quarter turns clockwise; Auto turns a picture fitted to the area (Fit::Paper
// or Fit::Scale) by one quarter when it lies the other way from the area, and
// leaves any other upright.
enum class Rotation : uint8_t { Auto, None, Quarter, Half, ThreeQuarters };

// Where the picture lies on the area. Default centres it, except that a
// picture of one pixel per host pixel starts at the top left.
enum class Anchor : uint8_t { Default, Centre, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight, Offset };

struct PlacementRequest {
  Fit fit = Fit::Paper;
  int32_t boxWidth = 0;  // Fit::Box, host pixels
  int32_t boxHeight = 0;
  double scalePercent = 100.0;  // Fit::Scale
  double pictureDpi = 0.0;      // Fit::Dpi
  Rotation rotation = Rotation::Auto;
  Anchor anchor = Anchor::Default;
  double offsetXmm = 0.0;  // Anchor::Offset: the picture's top left corner,
  double offsetYmm = 0.0;  // from the printable area's, in millimetres
};

// The printable area of a page: lines 0 to height - 1, columns 0 to
// width - 1. Its width is the paper's, or the mode's longest line where the
// paper is wider.
struct PrintableArea {
  int32_t width;
  int32_t height;
  int32_t paperWidth;  // the paper (with its bleed when borderless), host pixels
  int32_t paperHeight;
};
PrintableArea printableArea(const PrintFacts& facts, int16_t paperSize, bool borderless);

struct Placement {
  PrintableArea area;
  Rotation rotation;  // never Auto
  int32_t width;  // the picture's size once turned and scaled
  int32_t height;
  int32_t left;  // its top left corner on the area; may lie outside it
  int32_t top;
  // The part of the picture on the area, in area columns and lines; empty
  // (width or height 0) when none of it is.
  int32_t visibleLeft;
  int32_t visibleTop;
  int32_t visibleWidth;
  int32_t visibleHeight;
  bool clipped() const { return visibleWidth != width || visibleHeight != height; }
};

// Places a picture of pictureWidth x pictureHeight pixels (as stored, before
// any turn). Throws HostError(Settings) for a size that cannot be made (a
// box, scale or resolution of 0, a picture of more than 32767 pixels a side).
Placement placePicture(int32_t pictureWidth, int32_t pictureHeight, const PrintableArea& area,
                       const PrintFacts& facts, const PlacementRequest& request);

// Where a page's raster of width x height pixels at dpiX x dpiY, whose first
// pixel lies at (left, top) on the paper, lands on the printable area of a
// request's paper in its print mode (a resolution of 0 is the mode's own). On
// a page with borders its pixels are the paper's, scaled to the mode's
// resolution. A borderless page is stretched across and down until it covers
// the bleed as well, so that the paper's edges lie under ink wherever the
// sheet sits.
Placement placeRaster(const JobRequest& request, const PrintFacts& facts, int32_t width, int32_t height,
                      int32_t left = 0, int32_t top = 0, int32_t dpiX = 0, int32_t dpiY = 0);

// Says what of the picture is cut off, for a warning; empty when nothing is.
std::string clipDescription(const Placement& placement, const PrintFacts& facts);

}  // namespace inkweave::host
