#include "raster_rows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace inkweave::host {
namespace {

// A sample scaled to 8 bits: a 16-bit one rounded to the nearest of 255.
template <int32_t Bits>
int32_t sample(const uint8_t* pixel, int32_t index) {
  if constexpr (Bits == 8) {
    return pixel[index];
  } else {
    uint16_t value = 0;
    std::memcpy(&value, pixel + 2 * index, 2);
    return (value + 128) / 257;
  }
}

// One layout at one depth: the switch and the sample width are fixed for the
// whole run of pixels.
template <int32_t Bits>
void convert(RowColours colours, const uint8_t* from, int32_t count, uint8_t* rgb) {
  const int32_t stride = coloursOf(colours) * Bits / 8;
  for (int32_t i = 0; i < count; ++i, from += stride, rgb += 3) {
    switch (colours) {
      case RowColours::Rgb:
        rgb[0] = static_cast<uint8_t>(sample<Bits>(from, 0));
        rgb[1] = static_cast<uint8_t>(sample<Bits>(from, 1));
        rgb[2] = static_cast<uint8_t>(sample<Bits>(from, 2));
        break;
      case RowColours::Cmyk: {
        // Black darkens each channel as much as its own ink would.
        const int32_t k = sample<Bits>(from, 3);
        for (int32_t c = 0; c < 3; ++c) {
          rgb[c] = static_cast<uint8_t>(255 - std::min(255, sample<Bits>(from, c) + k));
        }
        break;
      }
      case RowColours::Black: rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(255 - sample<Bits>(from, 0)); break;
      case RowColours::White: rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(sample<Bits>(from, 0)); break;
    }
  }
}

}  // namespace

int32_t coloursOf(RowColours colours) {
  switch (colours) {
    case RowColours::Rgb: return 3;
    case RowColours::Cmyk: return 4;
    case RowColours::Black:
    case RowColours::White: return 1;
  }
  return 1;
}

size_t rowBytes(const RowFormat& format) {
  return static_cast<size_t>(format.width) * static_cast<size_t>(coloursOf(format.colours)) *
         static_cast<size_t>(format.bitsPerColour / 8);
}

void blankRow(const RowFormat& format, uint8_t* row) {
  const bool whiteIsFull = format.colours == RowColours::Rgb || format.colours == RowColours::White;
  std::memset(row, whiteIsFull ? 0xff : 0x00, rowBytes(format));
}

void rowToRgb(const RowFormat& format, const uint8_t* row, int32_t x, int32_t count, uint8_t* rgb) {
  const size_t pixelBytes = static_cast<size_t>(coloursOf(format.colours) * format.bitsPerColour / 8);
  const uint8_t* from = row + static_cast<size_t>(x) * pixelBytes;
  if (format.bitsPerColour == 16) {
    convert<16>(format.colours, from, count, rgb);
  } else {
    convert<8>(format.colours, from, count, rgb);
  }
}

// The column map is made once, and only for a stretched page.
StreamedRows::StreamedRows(const RowFormat& format, int32_t sourceHeight, int32_t width, int32_t height, Reader read)
    : format_(format),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      read_(std::move(read)),
      row_(rowBytes(format)) {
  if (width != format.width) {
    // Each target column's source column, taken at the target pixel's centre.
    column_.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      const int64_t source = (2 * int64_t{x} + 1) * format.width / (2 * int64_t{width});
      column_[static_cast<size_t>(x)] = static_cast<int32_t>(std::min<int64_t>(source, format.width - 1));
    }
    stretched_.resize(rowBytes({format.colours, format.bitsPerColour, width}));
  }
}

// The source row under target row y's centre.
int32_t StreamedRows::sourceRowOf(int32_t y) const {
  const int64_t source = (2 * int64_t{y} + 1) * sourceHeight_ / (2 * int64_t{height_});
  return static_cast<int32_t>(std::min<int64_t>(source, sourceHeight_ - 1));
}

// Reads on to the row's source row; a target row never needs a row before the
// last one read, as the rows are asked for top to bottom.
void StreamedRows::row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) {
  const int32_t source = sourceRowOf(y);
  if (source < rowsRead_ - 1) throw std::logic_error("streamed rows are read top to bottom");
  while (rowsRead_ <= source) {
    read_(row_.data());
    ++rowsRead_;
  }
  if (column_.empty()) {
    rowToRgb(format_, row_.data(), x, count, rgb);
    return;
  }
  const size_t pixelBytes = static_cast<size_t>(coloursOf(format_.colours) * format_.bitsPerColour / 8);
  for (int32_t i = 0; i < count; ++i) {
    const size_t from = static_cast<size_t>(column_[static_cast<size_t>(x + i)]) * pixelBytes;
    std::memcpy(stretched_.data() + static_cast<size_t>(i) * pixelBytes, row_.data() + from, pixelBytes);
  }
  rowToRgb(format_, stretched_.data(), 0, count, rgb);
}

// The page's remaining rows are read and dropped, so that the next page's
// header comes next.
void StreamedRows::skipRest() {
  while (rowsRead_ < sourceHeight_) {
    read_(row_.data());
    ++rowsRead_;
  }
}

}  // namespace inkweave::host
