#include "separation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace inkweave::host {
namespace {

// One plane's state while a row is diffused.
struct Chain {
  const int32_t* error;
  int32_t* next;
  const int32_t* value;
  const int32_t* threshold;  // 8 sums of neighbouring levels' ink, unused ones above any sum
  const int32_t* rise;       // the ink each threshold passed adds: level t + 1's less level t's
  uint8_t* levels;
};

// Diffuses N planes side by side, comparing T thresholds: N and T are
// constants, so that each plane's carried error stays in a register and the
// level is a sum of independent comparisons rather than a search. Each
// plane's chain of errors is serial; the processor overlaps the N chains.
template <size_t N, size_t T>
std::array<uint8_t, N> diffuse(const Chain* chains, int32_t start, int32_t step, int32_t width) {
  std::array<Chain, N> c;
  for (size_t k = 0; k < N; ++k) c[k] = chains[k];
  // Per plane: the error carried to the next pixel, and the next row's
  // pending shares of the cell behind the pixel and of the pixel's own cell.
  std::array<int32_t, N> carried{};
  std::array<int32_t, N> behind{};
  std::array<int32_t, N> below{};
  std::array<uint8_t, N> any{};
  for (int32_t n = 0, x = start; n < width; ++n, x += step) {
    for (size_t k = 0; k < N; ++k) {
      const int32_t wanted = c[k].value[x] + c[k].error[x] + carried[k];
      // The level and its ink from independent comparisons, so that the
      // chain from one pixel's error to the next is short; the shares of
      // the error are rounded down.
      int32_t level = 0;
      int32_t ink = 0;
      for (size_t t = 0; t < T; ++t) {
        const int32_t passed = 2 * wanted > c[k].threshold[t] ? 1 : 0;
        level += passed;
        ink += -passed & c[k].rise[t];
      }
      const int32_t e = wanted - ink;
      carried[k] = (e * 7) >> 4;
      c[k].next[x - step] = behind[k] + ((e * 3) >> 4);
      behind[k] = below[k] + ((e * 5) >> 4);
      below[k] = e >> 4;
      c[k].levels[x] = static_cast<uint8_t>(level);
      any[k] = static_cast<uint8_t>(any[k] | level);
    }
  }
  const int32_t last = start + (width - 1) * step;
  for (size_t k = 0; k < N; ++k) {
    c[k].next[last] = behind[k];
    c[k].next[last + step] = below[k];
  }
  return any;
}

// Diffuses N planes with as few comparisons as their levels need.
template <size_t N>
std::array<uint8_t, N> diffuseLevels(const Chain* chains, int32_t start, int32_t step, int32_t width,
                                     int32_t mostLevels) {
  if (mostLevels <= 2) return diffuse<N, 1>(chains, start, step, width);
  if (mostLevels <= 4) return diffuse<N, 3>(chains, start, step, width);
  return diffuse<N, 8>(chains, start, step, width);
}

}  // namespace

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
      plane.levelValue[v] = static_cast<int32_t>(levelInk(levels.drops[v]) / full * kFullInk + 0.5);
    }
    // The nearest level of an ink: above the midpoint between two
    // neighbouring levels the higher one. Twice the ink is compared with the
    // sum of the two levels' ink.
    plane.threshold.fill(std::numeric_limits<int32_t>::max());
    for (size_t v = 0; v + 1 < levels.count; ++v) {
      plane.threshold[v] = plane.levelValue[v] + plane.levelValue[v + 1];
      plane.rise[v] = plane.levelValue[v + 1] - plane.levelValue[v];
    }
    plane.error.assign(static_cast<size_t>(width) + 2, 0);
    plane.nextError.assign(static_cast<size_t>(width) + 2, 0);
    plane.value.assign(static_cast<size_t>(width), 0);
    plane.levels.assign(static_cast<size_t>(width), 0);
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
  separateColours(rgb);
  halftoneRow();
}

void Separator::separateColours(const uint8_t* rgb) {
  // Separation: cyan, magenta and yellow take the complements of red, green
  // and blue; with a black plane beside them the grey part goes to black
  // alone, and without colour planes black takes the luminance's complement.
  int32_t* value[4] = {nullptr, nullptr, nullptr, nullptr};
  for (Plane& plane : planes_) {
    if (plane.printed) value[static_cast<size_t>(plane.ink)] = plane.value.data();
  }
  const bool greyToBlack = hasBlack_ && hasColour_;
  const bool blackAlone = hasBlack_ && !hasColour_;
  for (int32_t x = 0; x < width_; ++x) {
    const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
    int32_t c = (255 - px[0]) * 16;
    int32_t m = (255 - px[1]) * 16;
    int32_t y = (255 - px[2]) * 16;
    int32_t k = 0;
    if (greyToBlack) {
      k = std::min(c, std::min(m, y));
      c -= k;
      m -= k;
      y -= k;
    } else if (blackAlone) {
      // 16 x (255 - luminance), the luminance weighted 299, 587 and 114 in 1000.
      k = kFullInk - (299 * px[0] + 587 * px[1] + 114 * px[2] + 31) * 2 / 125;
    }
    const auto i = static_cast<size_t>(x);
    if (value[0] != nullptr) value[0][i] = c;
    if (value[1] != nullptr) value[1][i] = m;
    if (value[2] != nullptr) value[2][i] = y;
    if (value[3] != nullptr) value[3][i] = k;
  }
}

// Floyd-Steinberg error diffusion of every printed plane to its levels,
// running right to left on every other row so that no direction leaves a
// texture. The planes are diffused side by side, pixel by pixel: each plane's
// chain of errors is serial, and the processor overlaps the chains. The error
// carried to the next pixel stays in a register; the next row's share of each
// pixel's error is written once into the cell ahead and added to the two
// behind, so the next row needs no clearing.
void Separator::halftoneRow() {
  std::array<Chain, kPlaneCount> chains{};
  std::array<int32_t, kPlaneCount> mostLevels{};
  size_t count = 0;
  const int32_t step = reverse_ ? -1 : 1;
  const int32_t start = reverse_ ? width_ - 1 : 0;
  for (Plane& plane : planes_) {
    if (!plane.printed) continue;
    Chain& chain = chains[count++];
    chain = {plane.error.data() + 1, plane.nextError.data() + 1, plane.value.data(), plane.threshold.data(),
             plane.rise.data(), plane.levels.data()};
    mostLevels[count - 1] = plane.levelCount;
  }
  // The modes print one, three or four planes; others come in fours.
  std::array<uint8_t, kPlaneCount> any{};
  size_t done = 0;
  while (done < count) {
    const size_t left = count - done;
    const int32_t most =
        *std::max_element(mostLevels.begin() + static_cast<std::ptrdiff_t>(done),
                          mostLevels.begin() + static_cast<std::ptrdiff_t>(std::min(count, done + 4)));
    if (left >= 4) {
      const auto got = diffuseLevels<4>(chains.data() + done, start, step, width_, most);
      std::copy(got.begin(), got.end(), any.begin() + static_cast<std::ptrdiff_t>(done));
      done += 4;
    } else if (left == 3) {
      const auto got = diffuseLevels<3>(chains.data() + done, start, step, width_, most);
      std::copy(got.begin(), got.end(), any.begin() + static_cast<std::ptrdiff_t>(done));
      done += 3;
    } else {
      const auto got = diffuseLevels<1>(chains.data() + done, start, step, width_, mostLevels[done]);
      any[done] = got[0];
      done += 1;
    }
  }
  size_t k = 0;
  for (Plane& plane : planes_) {
    if (!plane.printed) continue;
    plane.hasData = any[k++] != 0;
    std::swap(plane.error, plane.nextError);
    pack(plane);
  }
  reverse_ = !reverse_;
}

// Packs the row's levels from column left_, most significant bits first.
void Separator::pack(Plane& plane) {
  std::memset(plane.bytes.data(), 0, plane.bytes.size());
  if (!plane.hasData) return;
  const int32_t bits = plane.bits;
  const int32_t ppb = 8 / bits;
  const uint8_t* levels = plane.levels.data();
  uint8_t* bytes = plane.bytes.data();
  int32_t column = left_;
  int32_t x = 0;
  // Up to the first whole byte, one pixel at a time.
  for (; x < width_ && column % ppb != 0; ++x, ++column) {
    bytes[column / ppb] |= static_cast<uint8_t>(levels[x] << (8 - bits * (column % ppb + 1)));
  }
  // Whole bytes.
  for (; x + ppb <= width_; x += ppb, column += ppb) {
    uint32_t byte = 0;
    for (int32_t k = 0; k < ppb; ++k) byte = (byte << bits) | levels[x + k];
    bytes[column / ppb] = static_cast<uint8_t>(byte);
  }
  for (; x < width_; ++x, ++column) {
    bytes[column / ppb] |= static_cast<uint8_t>(levels[x] << (8 - bits * (column % ppb + 1)));
  }
}

}  // namespace inkweave::host
