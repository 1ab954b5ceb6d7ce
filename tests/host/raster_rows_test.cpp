// Rows that arrive as a stream: every pixel layout turned into RGB, rows
// read in order and once each, and a page stretched by nearest neighbour.
#include "raster_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace inkweave {
namespace {

using host::RowColours;
using host::RowFormat;

std::vector<uint8_t> bytesOf16(std::initializer_list<uint16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

struct PixelCase {
  const char* name;
  RowFormat format;
  std::vector<uint8_t> pixel;
  std::array<uint8_t, 3> rgb;
};

TEST(RasterRows, EveryLayoutBecomesRgb) {
  const PixelCase cases[] = {
      {"rgb 8", {RowColours::Rgb, 8, 1}, {10, 20, 30}, {10, 20, 30}},
      {"rgb 16", {RowColours::Rgb, 16, 1}, bytesOf16({0, 200 * 257, 65535}), {0, 200, 255}},
      {"rgb 16 rounded", {RowColours::Rgb, 16, 1}, bytesOf16({129, 128, 32896}), {1, 0, 128}},
      {"cmyk 8", {RowColours::Cmyk, 8, 1}, {10, 20, 30, 100}, {145, 135, 125}},
      {"cmyk 8 saturated", {RowColours::Cmyk, 8, 1}, {200, 0, 155, 100}, {0, 155, 0}},
      {"cmyk 16", {RowColours::Cmyk, 16, 1}, bytesOf16({0, 65535, 0, 10 * 257}), {245, 0, 245}},
      {"black 8", {RowColours::Black, 8, 1}, {55}, {200, 200, 200}},
      {"black 16", {RowColours::Black, 16, 1}, bytesOf16({65535}), {0, 0, 0}},
      {"white 8", {RowColours::White, 8, 1}, {55}, {55, 55, 55}},
      {"white 16", {RowColours::White, 16, 1}, bytesOf16({65535}), {255, 255, 255}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::rowBytes(c.format), c.pixel.size());
    // The pixel as the third of a row, read from column 2 on.
    std::vector<uint8_t> row(3 * c.pixel.size(), 0x5a);
    std::copy(c.pixel.begin(), c.pixel.end(), row.begin() + static_cast<std::ptrdiff_t>(2 * c.pixel.size()));
    RowFormat wide = c.format;
    wide.width = 3;
    std::array<uint8_t, 3> rgb{};
    host::rowToRgb(wide, row.data(), 2, 1, rgb.data());
    EXPECT_EQ(rgb, c.rgb);
  }
}

// A page whose row y holds value 10 * y + x in every channel of pixel x.
struct NumberedPage {
  RowFormat format;
  int32_t height;
  int32_t rowsGiven = 0;
  host::StreamedRows::Reader reader() {
    return [this](uint8_t* row) {
      if (rowsGiven >= height) throw std::runtime_error("read past the page");
      for (int32_t x = 0; x < format.width; ++x) {
        std::memset(row + 3 * x, 10 * rowsGiven + x, 3);
      }
      ++rowsGiven;
    };
  }
};

TEST(RasterRows, RowsAreReadInOrderOnceEach) {
  NumberedPage page{{RowColours::Rgb, 8, 6}, 5};
  host::StreamedRows rows(page.format, page.height, 6, 5, page.reader());
  std::array<uint8_t, 6> rgb{};
  rows.row(1, 2, 2, rgb.data());  // row 0 is read and passed over
  EXPECT_EQ(page.rowsGiven, 2);
  EXPECT_EQ(rgb, (std::array<uint8_t, 6>{12, 12, 12, 13, 13, 13}));
  rows.row(1, 0, 1, rgb.data());  // the same row again reads nothing
  EXPECT_EQ(page.rowsGiven, 2);
  EXPECT_EQ(rgb[0], 10);
  rows.row(3, 5, 1, rgb.data());
  EXPECT_EQ(rgb[0], 35);
  EXPECT_THROW(rows.row(2, 0, 1, rgb.data()), std::logic_error);
  rows.skipRest();
  EXPECT_EQ(page.rowsGiven, 5);
  EXPECT_EQ(rows.rowsRead(), 5);
}

TEST(RasterRows, AStretchedPageRepeatsNearestRowsAndColumns) {
  // 4 x 3 pixels shown as 6 x 5: columns 0 1 1 2 3 3, rows 0 0 1 2 2.
  NumberedPage page{{RowColours::Rgb, 8, 4}, 3};
  host::StreamedRows rows(page.format, page.height, 6, 5, page.reader());
  std::vector<int32_t> seen;
  for (int32_t y = 0; y < 5; ++y) {
    std::array<uint8_t, 18> rgb{};
    rows.row(y, 0, 6, rgb.data());
    for (int32_t x = 0; x < 6; ++x) seen.push_back(rgb[static_cast<size_t>(3 * x)]);
  }
  const std::vector<int32_t> expected = {0,  1,  1,  2,  3,  3,  0,  1,  1,  2,  3,  3,  10, 11, 11,
                                         12, 13, 13, 20, 21, 21, 22, 23, 23, 20, 21, 21, 22, 23, 23};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(page.rowsGiven, 3);
  rows.skipRest();
  EXPECT_EQ(page.rowsGiven, 3);
}

}  // namespace
}  // namespace inkweave
