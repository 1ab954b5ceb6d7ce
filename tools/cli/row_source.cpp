#include "row_source.h"

#include <algorithm>
#include <cmath>

namespace inkweave::cli {
namespace {

// Source position of a target pixel centre: index of the left or upper
// neighbour and the weight (of 256) of the other one.
void sourcePosition(int32_t target, int32_t targetSize, int32_t sourceSize, int32_t& index, uint16_t& weight) {
  const double s = (target + 0.5) * sourceSize / targetSize - 0.5;
  const double low = std::floor(s);
  int32_t i = static_cast<int32_t>(low);
  double f = s - low;
  if (i < 0) {
    i = 0;
    f = 0.0;
  }
  if (i >= sourceSize - 1) {
    i = sourceSize - 1;
    f = 0.0;
  }
  index = i;
  weight = static_cast<uint16_t>(std::lround(f * 256.0));
}

}  // namespace

// The fitted size and the centring offsets; Fit::None keeps the picture as it is.
Placement placePicture(int32_t pictureWidth, int32_t pictureHeight, int32_t areaWidth, int32_t areaHeight, Fit fit) {
  if (fit == Fit::None) return {pictureWidth, pictureHeight, 0, 0, pictureWidth, pictureHeight};
  // The larger scale that keeps both sides inside the area.
  int32_t width = areaWidth;
  int32_t height = static_cast<int32_t>(std::lround(static_cast<double>(pictureHeight) * areaWidth / pictureWidth));
  if (height > areaHeight) {
    height = areaHeight;
    width = static_cast<int32_t>(std::lround(static_cast<double>(pictureWidth) * areaHeight / pictureHeight));
  }
  width = std::clamp(width, 1, areaWidth);
  height = std::clamp(height, 1, areaHeight);
  return {areaWidth, areaHeight, (areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

FittedImage::FittedImage(const Image& image, int32_t width, int32_t height)
    : image_(image), width_(width), height_(height) {
  x0_.resize(static_cast<size_t>(width));
  xw_.resize(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    sourcePosition(x, width, image.width, x0_[static_cast<size_t>(x)], xw_[static_cast<size_t>(x)]);
  }
}

// Bilinear: the two source rows around the target row, each pair of columns
// weighted in 1/256ths.
void FittedImage::row(int32_t y, uint8_t* rgb) {
  int32_t y0 = 0;
  uint16_t yw = 0;
  sourcePosition(y, height_, image_.height, y0, yw);
  const int32_t y1 = std::min(y0 + 1, image_.height - 1);
  const size_t stride = static_cast<size_t>(image_.width) * 3;
  const uint8_t* top = image_.rgb.data() + static_cast<size_t>(y0) * stride;
  const uint8_t* bottom = image_.rgb.data() + static_cast<size_t>(y1) * stride;
  const int32_t lastColumn = image_.width - 1;
  for (int32_t x = 0; x < width_; ++x) {
    const int32_t x0 = x0_[static_cast<size_t>(x)];
    const int32_t x1 = std::min(x0 + 1, lastColumn);
    const int32_t wx = xw_[static_cast<size_t>(x)];
    const size_t a = static_cast<size_t>(x0) * 3;
    const size_t b = static_cast<size_t>(x1) * 3;
    for (size_t c = 0; c < 3; ++c) {
      const int32_t upper = top[a + c] * (256 - wx) + top[b + c] * wx;
      const int32_t lower = bottom[a + c] * (256 - wx) + bottom[b + c] * wx;
      const int32_t value = (upper * (256 - yw) + lower * yw + (1 << 15)) >> 16;
      rgb[static_cast<size_t>(x) * 3 + c] = static_cast<uint8_t>(value);
    }
  }
}

}  // namespace inkweave::cli
