#include "picture_source.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

Image turnImage(Image image, Rotation rotation) {
  if (rotation == Rotation::Auto || rotation == Rotation::None) return image;
  const int64_t w = image.width;
  const int64_t h = image.height;
  const bool quarter = rotation == Rotation::Quarter || rotation == Rotation::ThreeQuarters;
  Image turned;
  turned.width = static_cast<int32_t>(quarter ? h : w);
  turned.height = static_cast<int32_t>(quarter ? w : h);
  turned.rgb.resize(image.rgb.size());
  // Pixel (u, v) of the turned image is image pixel origin + u * stepU + v * stepV.
  int64_t origin = 0;
  int64_t stepU = 1;
  int64_t stepV = w;
  switch (rotation) {
    case Rotation::Quarter:  // the image's bottom row becomes the left column
      origin = (h - 1) * w, stepU = -w, stepV = 1;
      break;
    case Rotation::Half:
      origin = (h - 1) * w + (w - 1), stepU = -1, stepV = -w;
      break;
    case Rotation::ThreeQuarters:
      origin = w - 1, stepU = w, stepV = -1;
      break;
    default:
      break;
  }
  // In tiles, so that the reads along the image's columns stay in cache.
  constexpr int64_t kTile = 64;
  const int64_t tw = turned.width;
  const int64_t th = turned.height;
  const uint8_t* from = image.rgb.data();
  uint8_t* to = turned.rgb.data();
  for (int64_t v0 = 0; v0 < th; v0 += kTile) {
    for (int64_t u0 = 0; u0 < tw; u0 += kTile) {
      for (int64_t v = v0; v < std::min(v0 + kTile, th); ++v) {
        for (int64_t u = u0; u < std::min(u0 + kTile, tw); ++u) {
          const uint8_t* px = from + (origin + u * stepU + v * stepV) * 3;
          uint8_t* out = to + (v * tw + u) * 3;
          out[0] = px[0];
          out[1] = px[1];
          out[2] = px[2];
        }
      }
    }
  }
  return turned;
}

ScaledImage::ScaledImage(const Image& image, int32_t width, int32_t height)
    : image_(image), width_(width), height_(height) {
  x0_.resize(static_cast<size_t>(width));
  xw_.resize(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    sourcePosition(x, width, image.width, x0_[static_cast<size_t>(x)], xw_[static_cast<size_t>(x)]);
  }
}

std::unique_ptr<RowSource> ScaledImage::copy() const { return std::make_unique<ScaledImage>(image_, width_, height_); }

// Bilinear: the two source rows around the target row are blended first, over
// the columns the row's pixels need (a plain loop the compiler vectorises),
// then each pair of blended columns; weights are 1/256ths. The blend is
// exact, so the order of the two steps does not change a value.
void ScaledImage::row(int32_t y, int32_t x, int32_t count, uint8_t* rgb) {
  if (count <= 0) return;
  int32_t y0 = 0;
  uint16_t yw = 0;
  sourcePosition(y, height_, image_.height, y0, yw);
  const int32_t y1 = std::min(y0 + 1, image_.height - 1);
  const size_t stride = static_cast<size_t>(image_.width) * 3;
  const int32_t lastColumn = image_.width - 1;
  const int32_t firstSource = x0_[static_cast<size_t>(x)];
  const int32_t lastSource = std::min(x0_[static_cast<size_t>(x + count - 1)] + 1, lastColumn);
  const size_t from = static_cast<size_t>(firstSource) * 3;
  const size_t to = static_cast<size_t>(lastSource) * 3 + 3;
  const uint8_t* top = image_.rgb.data() + static_cast<size_t>(y0) * stride;
  const uint8_t* bottom = image_.rgb.data() + static_cast<size_t>(y1) * stride;
  blended_.resize(stride);
  uint16_t* blend = blended_.data();
  const auto upper = static_cast<uint16_t>(256 - yw);
  for (size_t i = from; i < to; ++i) blend[i] = static_cast<uint16_t>(top[i] * upper + bottom[i] * yw);
  for (int32_t i = 0; i < count; ++i) {
    const size_t target = static_cast<size_t>(x + i);
    const int32_t x0 = x0_[target];
    const int32_t x1 = std::min(x0 + 1, lastColumn);
    const uint32_t wx = xw_[target];
    const uint16_t* a = blend + static_cast<size_t>(x0) * 3;
    const uint16_t* b = blend + static_cast<size_t>(x1) * 3;
    uint8_t* out = rgb + static_cast<size_t>(i) * 3;
    for (size_t c = 0; c < 3; ++c) {
      out[c] = static_cast<uint8_t>((a[c] * (256u - wx) + b[c] * wx + (1u << 15)) >> 16);
    }
  }
}

}  // namespace inkweave::host
