// Paper size codes with a known paper rectangle, their names, and the area
// an image is fitted to on each.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace inkweave::host {

// The paper in 600-dpi pixel columns and rows, inclusive, as the library
// places it on a borderless page (47 pixels of bleed at the left and top).
struct PaperSize {
  int16_t code;
  const char* name;         // accepted by --paper, in any case
  const char* description;  // the size the rectangle measures
  int16_t left, right, top, bottom;
};

// Columns: code, name, size, left, right, top, bottom.
inline constexpr PaperSize kPaperSizes[] = {
    {3, "a4", "A4 portrait, 210 x 297 mm", 47, 5008, 47, 7063},
    {4, "a4-landscape", "A4 landscape, 297 x 210 mm", 47, 7063, 47, 5008},
    {13, "letter", "Letter portrait, 8.5 x 11 in", 47, 5147, 47, 6647},
    {14, "letter-landscape", "Letter landscape, 11 x 8.5 in", 47, 6647, 47, 5147},
    {20, "100x148mm", "100 x 148 mm portrait", 47, 2410, 47, 3544},
    {21, "148x100mm", "148 x 100 mm landscape", 47, 3544, 47, 2410},
    {50, "3.5x5in", "3.5 x 5 in (89 x 127 mm)", 47, 2150, 47, 3047},
    {51, "127x178mm", "127 x 178 mm (5 x 7.01 in)", 47, 3047, 47, 4252},
    {52, "4x6in", "4 x 6 in (102 x 152 mm)", 47, 2447, 47, 3647},
    {55, "5x7in", "5 x 7 in (127 x 177.8 mm)", 47, 3047, 47, 4247},
    {56, "3.5x10in", "3.5 x 10 in (89 x 254 mm)", 47, 2150, 47, 6047},
};

// The area of a paper code with no known rectangle, in 600-dpi pixels.
inline constexpr int32_t kUnknownPaperSide = 5400;

const PaperSize* paperByCode(int16_t code);
const PaperSize* paperByName(std::string_view name);

// The area an image is fitted to, in 600-dpi pixels: the paper itself, or on
// a borderless page the paper and its bleed on every side.
struct Area {
  int32_t width;
  int32_t height;
};
Area paperArea(int16_t code, bool borderless);

}  // namespace inkweave::host
