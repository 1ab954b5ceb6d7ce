// Where the printed rows come from: an image turned and scaled to its place
// on the page, or the built-in sample page drawn at the area's size. Rows are
// 8-bit RGB at the print mode's host resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image.h"
#include "placement.h"

namespace inkweave::host {

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Fills `count` pixels of row y from column x (0 <= y < height(),
  // 0 <= x, x + count <= width()).
  virtual void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  // A second reader of the same rows, which another thread may read while
  // this one is read (rows in any order); null where the rows can only be
  // read in turn by one reader.
  virtual std::unique_ptr<RowSource> copy() const { return nullptr; }
};

// The image turned clockwise by a rotation (Auto and None leave it). The
// turned copy replaces the image, so that reading it row by row runs along
// memory; only while it is made are both held.
Image turnImage(Image image, Rotation rotation);

// An image scaled to width x height by bilinear interpolation.
class ScaledImage : public RowSource {
 public:
  ScaledImage(const Image& image, int32_t width, int32_t height);
  void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) override;
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }
  // Reads the same image, which neither changes.
  std::unique_ptr<RowSource> copy() const override;

 private:
  const Image& image_;
  int32_t width_;
  int32_t height_;
  std::vector<int32_t> x0_;   // left source column of each target column
  std::vector<uint16_t> xw_;  // weight of the right column, of 256
  std::vector<uint16_t> blended_;  // the two source rows of the current row, blended
};

}  // namespace inkweave::host
