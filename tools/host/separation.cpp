#include "separation.h"

#include <algorithm>
#include <cstring>

namespace inkweave::host {

Separator::Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width) : left_(left), width_(width) {
  const ModeFacts& facts = modeFacts(mode);
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    Plane& plane = planes_[static_cast<size_t>(p)];
    const auto index = static_cast<size_t>(p);
    if (facts.planeBits[index] == 0) continue;
    plane.printed = true;
    plane.ink = inkOfPlane(inks, p);
    plane.bits = facts.planeBits[index];
    const LevelSet& levels = *facts.levels[index];
    plane.levelCount = levels.count;
    const double full = levelInk(levels.drops[levels.count - 1u]);
    for (size_t v = 0; v < levels.count; ++v) {
      plane.levelValue[v] = static_cast<float>(levelInk(levels.drops[v]) / full);
    }
    for (size_t v = 0; v + 1 < levels.count; ++v) {
      plane.threshold[v] = (plane.levelValue[v] + plane.levelValue[v + 1]) / 2.0f;
    }
    plane.error.assign(static_cast<size_t>(width) + 2, 0.0f);
    plane.nextError.assign(static_cast<size_t>(width) + 2, 0.0f);
    plane.value.assign(static_cast<size_t>(width), 0.0f);
    plane.bytes.assign(static_cast<size_t>((left + width) * plane.bits + 7) / 8, 0);
    if (p == kBlackPlane) {
      hasBlack_ = true;
    } else {
      hasColour_ = true;
    }
  }
}

std::span<const uint8_t> Separator::planeBytes(int32_t plane) const { return planes_[static_cast<size_t>(plane)].bytes; }

void Separator::separate(const uint8_t* rgb) {
  // Separation: cyan, magenta and yellow take the complements of red, green
  // and blue; with a black plane beside them the grey part goes to black
  // alone, and without colour planes black takes the luminance's complement.
  float* value[4] = {nullptr, nullptr, nullptr, nullptr};
  for (Plane& plane : planes_) {
    if (plane.printed) value[static_cast<size_t>(plane.ink)] = plane.value.data();
  }
  for (int32_t x = 0; x < width_; ++x) {
    const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
    float c = 1.0f - px[0] / 255.0f;
    float m = 1.0f - px[1] / 255.0f;
    float y = 1.0f - px[2] / 255.0f;
    float k = 0.0f;
    if (hasBlack_ && hasColour_) {
      k = std::min(c, std::min(m, y));
      c -= k;
      m -= k;
      y -= k;
    } else if (hasBlack_) {
      k = 1.0f - (0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2]) / 255.0f;
    }
    const auto i = static_cast<size_t>(x);
    if (value[0] != nullptr) value[0][i] = c;
    if (value[1] != nullptr) value[1][i] = m;
    if (value[2] != nullptr) value[2][i] = y;
    if (value[3] != nullptr) value[3][i] = k;
  }
  for (Plane& plane : planes_) {
    if (plane.printed) halftone(plane);
  }
  reverse_ = !reverse_;
}

// Floyd-Steinberg error diffusion to the plane's levels, running right to
// left on every other row so that no direction leaves a texture.
void Separator::halftone(Plane& plane) {
  std::memset(plane.bytes.data(), 0, plane.bytes.size());
  std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
  plane.hasData = false;
  const int32_t ppb = 8 / plane.bits;
  const int32_t step = reverse_ ? -1 : 1;
  const int32_t start = reverse_ ? width_ - 1 : 0;
  float* error = plane.error.data() + 1;  // error[-1] and error[width] are guards
  float* next = plane.nextError.data() + 1;
  const int32_t lastThreshold = plane.levelCount - 1;
  for (int32_t n = 0, x = start; n < width_; ++n, x += step) {
    const float wanted = plane.value[static_cast<size_t>(x)] + error[x];
    int32_t level = 0;
    while (level < lastThreshold && wanted > plane.threshold[static_cast<size_t>(level)]) ++level;
    const float e = wanted - plane.levelValue[static_cast<size_t>(level)];
    error[x + step] += e * (7.0f / 16.0f);
    next[x - step] += e * (3.0f / 16.0f);
    next[x] += e * (5.0f / 16.0f);
    next[x + step] += e * (1.0f / 16.0f);
    if (level != 0) {
      const int32_t column = left_ + x;
      const int32_t shift = 8 - plane.bits * (column % ppb + 1);
      plane.bytes[static_cast<size_t>(column / ppb)] |= static_cast<uint8_t>(level << shift);
      plane.hasData = true;
    }
  }
  std::swap(plane.error, plane.nextError);
}

}  // namespace inkweave::host
