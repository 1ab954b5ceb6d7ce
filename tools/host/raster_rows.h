// Rows of a page that arrive as a stream, such as a CUPS raster: chunky
// pixels in RGB, CMYK, black (0 is paper) or white (0 is full black), 8 or 16
// bits a colour, turned into the 8-bit RGB rows the separation takes. The
// rows are read in order, each once, and can be stretched by nearest
// neighbour to a picture a little larger than the page (borderless pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "picture_source.h"

namespace inkweave::host {

enum class RowColours : uint8_t { Rgb, Cmyk, Black, White };

struct RowFormat {
  RowColours colours = RowColours::Rgb;
  int32_t bitsPerColour = 8;  // 8 or 16; 16-bit samples in the machine's byte order
  int32_t width = 0;          // pixels a row
};

int32_t coloursOf(RowColours colours);
// Bytes of one row.
size_t rowBytes(const RowFormat& format);

// Fills a row with blank paper in the format's layout.
void blankRow(const RowFormat& format, uint8_t* row);

// Turns `count` pixels of a row from column `x` into RGB.
void rowToRgb(const RowFormat& format, const uint8_t* row, int32_t x, int32_t count, uint8_t* rgb);

// A page of `sourceHeight` rows of `format` read through `read`, shown as a
// picture of width x height: target pixel (x, y) takes source pixel
// (x * sourceWidth / width, y * sourceHeight / height) at its centre. The
// reader fills the next row of the page and throws when it cannot.
class StreamedRows : public RowSource {
 public:
  using Reader = std::function<void(uint8_t* row)>;
  StreamedRows(const RowFormat& format, int32_t sourceHeight, int32_t width, int32_t height, Reader read);

  void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) override;
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }

  // Reads the rows not read yet, so that the stream stands after the page.
  void skipRest();
  int32_t rowsRead() const { return rowsRead_; }

 private:
  int32_t sourceRowOf(int32_t y) const;

  RowFormat format_;
  int32_t sourceHeight_;
  int32_t width_;
  int32_t height_;
  Reader read_;
  std::vector<uint8_t> row_;        // the last row read
  std::vector<int32_t> column_;     // source column of each target column, when stretched
  std::vector<uint8_t> stretched_;  // a target row's pixels in source layout
  int32_t rowsRead_ = 0;
};

}  // namespace inkweave::host
