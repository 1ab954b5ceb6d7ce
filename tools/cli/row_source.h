// Where the printed rows come from: an image fitted to the printed area, or
// the built-in sample page drawn at the area's size. Rows are 8-bit RGB at
// the print mode's host resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "options.h"

namespace inkweave::cli {

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Fills width() pixels of row y (0 <= y < height()).
  virtual void row(int32_t y, uint8_t* rgb) = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
};

// Where the picture lies on the page, in host pixels: the printed area is
// lines 0 to areaHeight - 1, and the picture covers columns left to
// left + width - 1 of lines top to top + height - 1.
struct Placement {
  int32_t areaWidth;
  int32_t areaHeight;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Sizes a picture of the given size for an area: Fit::None keeps its size
// (the area is the picture), the other fits scale it to the area keeping its
// proportions and centre it.
Placement placePicture(int32_t pictureWidth, int32_t pictureHeight, int32_t areaWidth, int32_t areaHeight, Fit fit);

// An image scaled to width x height by bilinear interpolation.
class FittedImage : public RowSource {
 public:
  FittedImage(const Image& image, int32_t width, int32_t height);
  void row(int32_t y, uint8_t* rgb) override;
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }

 private:
  const Image& image_;
  int32_t width_;
  int32_t height_;
  std::vector<int32_t> x0_;     // left source column of each target column
  std::vector<uint16_t> xw_;    // weight of the right column, of 256
};

}  // namespace inkweave::cli
