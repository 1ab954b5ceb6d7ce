/*
 * Reads a page header for the code that handles its rows: which colour layout they have, how to
 * name it in a message, and how far the first pixel lies from the paper's top left corner. An
 * unread colour space gives nullopt, and an improper box a zero offset.
 */
#include "raster_header.h"

#include <cmath>

namespace inkweave::host {

std::optional<RasterLayout> rasterLayout(cups_cspace_t space) {
  switch (space) {
    case CUPS_CSPACE_SRGB: return RasterLayout{RowColours::Rgb, "sRGB"};
    case CUPS_CSPACE_RGB: return RasterLayout{RowColours::Rgb, "RGB"};
    case CUPS_CSPACE_CMYK: return RasterLayout{RowColours::Cmyk, "CMYK"};
    case CUPS_CSPACE_K: return RasterLayout{RowColours::Black, "K"};
    case CUPS_CSPACE_W: return RasterLayout{RowColours::White, "W"};
    case CUPS_CSPACE_SW: return RasterLayout{RowColours::White, "sW"};
    default: return std::nullopt;
  }
}

std::string layoutName(const cups_page_header2_t& header) {
  const std::optional<RasterLayout> layout = rasterLayout(header.cupsColorSpace);
  const std::string space =
      layout ? layout->name : "colour space " + std::to_string(static_cast<int32_t>(header.cupsColorSpace));
  return space + " " + std::to_string(header.cupsBitsPerColor) + "-bit";
}

// The imaging box is in points from the paper's lower left corner; the
// version 2 fields are taken where the header has them.
RasterOrigin rasterOrigin(const cups_page_header2_t& header) {
  double box[4] = {header.cupsImagingBBox[0], header.cupsImagingBBox[1], header.cupsImagingBBox[2],
                   header.cupsImagingBBox[3]};
  double length = header.cupsPageSize[1];
  // Box and length are replaced together, as the top offset subtracts one from the other.
  if (length <= 0) {
    for (size_t i = 0; i < 4; ++i) box[i] = header.ImagingBoundingBox[i];
    length = header.PageSize[1];
  }
  RasterOrigin origin;
  // Negated as a whole, so that a NaN, which fails every comparison, also gives (0, 0).
  if (!(box[2] > box[0] && box[3] > box[1] && box[0] >= 0 && box[3] <= length && length < 100000)) return origin;
  origin.left = static_cast<int32_t>(std::lround(box[0] * header.HWResolution[0] / 72.0));
  // Points run up from the bottom edge, rows down from the top: length 792, box top 756 and 600
  // dpi give 36 points, row 300.
  origin.top = static_cast<int32_t>(std::lround((length - box[3]) * header.HWResolution[1] / 72.0));
  return origin;
}

}  // namespace inkweave::host
