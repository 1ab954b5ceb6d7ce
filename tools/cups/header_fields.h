// Where the driver's settings travel in a CUPS raster page header. The PPD's
// options put them there through their PostScript code, and the filter reads
// them back: both take the places from here.
#pragma once

#include <cstdint>

namespace inkweave::cups {

// The media code travels in cupsMediaType, black-only printing in the colour
// space (K or W); these three in cupsInteger[].
inline constexpr int32_t kQualityCodeField = 0;
inline constexpr int32_t kPaperSizeField = 1;
inline constexpr int32_t kBorderlessField = 2;

}  // namespace inkweave::cups
