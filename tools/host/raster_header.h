// What a CUPS or PWG raster page header says of its rows: the colour layout
// they are in, by the header's colour space, and where the page's first pixel
// lies on the paper. The CUPS filter and the printer application read their
// rasters with these.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <optional>
#include <string>

#include "raster_rows.h"

namespace inkweave::host {

struct RasterLayout {
  RowColours colours;
  const char* name;  // "sRGB", "CMYK" and so on
};

// The layouts the drivers read, by their colour space: sRGB, RGB, CMYK, K,
// W and sW; nullopt for any other.
std::optional<RasterLayout> rasterLayout(cups_cspace_t space);

// "sRGB 8-bit", "CMYK 16-bit" and so on, for messages.
std::string layoutName(const cups_page_header2_t& header);

// Where the raster's first pixel lies on the paper, in the raster's pixels:
// the raster covers the header's imaging box, which may leave the margins
// out. (0, 0) when the header holds no proper box.
struct RasterOrigin {
  int32_t left = 0;
  int32_t top = 0;
};
RasterOrigin rasterOrigin(const cups_page_header2_t& header);

}  // namespace inkweave::host
