#include "picture_source.h"

#include <algorithm>
#include <cmath>

namespace inkweave::host {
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

ScaledImage::ScaledImage(const Image& image, Rotation rotation, int32_t width, int32_t height)
    : image_(image), width_(width), height_(height) {
  const int64_t w = image.width;
  const int64_t h = image.height;
  const bool turned = rotation == Rotation::Quarter || rotation == Rotation::ThreeQuarters;
  turnedWidth_ = static_cast<int32_t>(turned ? h : w);
  turnedHeight_ = static_cast<int32_t>(turned ? w : h);
  switch (rotation) {
    case Rotation::Auto:
    case Rotation::None:
      origin_ = 0, stepU_ = 1, stepV_ = w;
      break;
    case Rotation::Quarter:  // clockwise: the image's bottom row becomes the left column
      origin_ = (h - 1) * w, stepU_ = -w, stepV_ = 1;
      break;
    case Rotation::Half:
      origin_ = (h - 1) * w + (w - 1), stepU_ = -1, stepV_ = -w;
      break;
    case Rotation::ThreeQuarters:
      origin_ = w - 1, stepU_ = w, stepV_ = -1;
      break;
  }
  x0_.resize(static_cast<size_t>(width));
  xw_.resize(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    sourcePosition(x, width, turnedWidth_, x0_[static_cast<size_t>(x)], xw_[static_cast<size_t>(x)]);
  }
}

// Bilinear: the two source rows around the target row, each pair of columns
// weighted in 1/256ths.
void ScaledImage::row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) {
  int32_t v0 = 0;
  uint16_t vw = 0;
  sourcePosition(y, height_, turnedHeight_, v0, vw);
  const int32_t v1 = std::min(v0 + 1, turnedHeight_ - 1);
  const uint8_t* pixels = image_.rgb.data();
  const int64_t upper = origin_ + v0 * stepV_;
  const int64_t lower = origin_ + v1 * stepV_;
  const int32_t lastColumn = turnedWidth_ - 1;
  for (int32_t i = 0; i < count; ++i) {
    const size_t target = static_cast<size_t>(x + i);
    const int32_t u0 = x0_[target];
    const int32_t u1 = std::min(u0 + 1, lastColumn);
    const int32_t wu = xw_[target];
    const uint8_t* a = pixels + (upper + u0 * stepU_) * 3;
    const uint8_t* b = pixels + (upper + u1 * stepU_) * 3;
    const uint8_t* c = pixels + (lower + u0 * stepU_) * 3;
    const uint8_t* d = pixels + (lower + u1 * stepU_) * 3;
    for (size_t k = 0; k < 3; ++k) {
      const int32_t top = a[k] * (256 - wu) + b[k] * wu;
      const int32_t bottom = c[k] * (256 - wu) + d[k] * wu;
      const int32_t value = (top * (256 - vw) + bottom * vw + (1 << 15)) >> 16;
      rgb[static_cast<size_t>(i) * 3 + k] = static_cast<uint8_t>(value);
    }
  }
}

}  // namespace inkweave::host
