// The built-in test page, drawn at any size: a heading and lines of
// text-like black bars, colour ramps from white to full ink, groups of fine
// lines and a star of spokes, and a row of colour patches above a grey wedge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "picture_source.h"

namespace inkweave::host {

// The star of 48 black spokes around (centreX, centreY): the spoke, 0 to 95
// counted from the angle -pi, of column x of the row whose pixels' centres
// lie dy below the centre (pixel centres at x + 0.5), and the columns from
// to to - 1 of that row that fall on a black (even) spoke, each passed to
// `black` in turn.
int64_t starSpoke(double centreX, double dy, int32_t x);
void starRow(double centreX, double dy, int32_t from, int32_t to, const std::function<void(int32_t)>& black);

class SamplePage : public RowSource {
 public:
  SamplePage(int32_t width, int32_t height) : width_(width), height_(height) {}
  void row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) override;
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }
  // Draws the same page, with caches of its own.
  std::unique_ptr<RowSource> copy() const override { return std::make_unique<SamplePage>(width_, height_); }

 private:
  void drawRow(int32_t y, uint8_t* rgb);
  void textRow(double v, uint8_t* rgb) const;
  void rampRow(int32_t ramp, uint8_t* rgb) const;
  void lineRow(int32_t y, double v, uint8_t* rgb) const;
  void patchRow(int32_t patchRow, uint8_t* rgb) const;

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> line_;  // a whole row, when only part of it is asked for
  // The last ramp drawn, as a whole row: every row of a ramp is the same.
  std::vector<uint8_t> rampLine_;
  int32_t rampInLine_ = -1;
};

}  // namespace inkweave::host
