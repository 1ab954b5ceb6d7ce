// The built-in test page, drawn at any size: a heading and lines of
// text-like black bars, colour ramps from white to full ink, groups of fine
// lines and a star of spokes, and a row of colour patches above a grey wedge.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture_source.h"

namespace inkweave::host {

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
