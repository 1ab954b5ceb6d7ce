#include "diffusion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "diffusion_steps.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <emmintrin.h>
#define INKWEAVE_STREAMING_STORES 1
#endif
// ThreadSanitizer sees ordinary copies only.
#if defined(__SANITIZE_THREAD__)
#undef INKWEAVE_STREAMING_STORES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#undef INKWEAVE_STREAMING_STORES
#endif
#endif

namespace inkweave::host {
namespace {

// Diffusion of a run, pixel by pixel in the row's order. Levels go into
// words of 8 columns, 4 bits each, the first column highest; columns of a
// word outside the run are 0 (a run's ends inside a word are the row's
// ends). Returns the OR of the words.
template <size_t T, bool Reverse, typename V, typename Bits>
Bits diffuseLevels(const Run<V, Bits>& run, V& carriedIn) {
  constexpr ptrdiff_t stride = sizeof(V) / sizeof(int32_t);
  constexpr ptrdiff_t step = Reverse ? -stride : stride;
  const Levels<T, V, Bits> levels(*run.table);
  const int32_t left = run.left + run.from;  // line column of the run's first pixel
  const int32_t width = run.to - run.from;
  const int32_t start = Reverse ? width - 1 : 0;
  const int32_t* value = run.value + stride * start;
  const int32_t* above = run.above + stride * (run.from + start + 1);
  int32_t* here = run.here + stride * (run.from + start + 1);
  V carried = carriedIn;
  // The shares of the errors above: of the pixel's own and of the one after
  // it, taken from the one before when it is loaded; the one before's 3/16.
  const V atError = loadLanes<V>(above);
  V threeBefore = thrice(loadLanes<V>(above - step)) >> 4;
  V threeAt = thrice(atError) >> 4;
  V fiveAt = (thrice(atError) + atError + atError) >> 4;
  Bits any{};
  const auto pixel = [&](Bits& word) {
    const V after = loadLanes<V>(above + step);
    const V twice = after + after;
    const V three = twice + after;
    const V base = loadLanes<V>(value) + (threeBefore + fiveAt + (after >> 4));
    threeBefore = threeAt;
    threeAt = three >> 4;
    fiveAt = (three + twice) >> 4;
    const V wanted = base + carried;
    const Bits sum = levels.sum(carried, base, wanted);
    carried = levels.carriedOut(wanted, sum);
    storeLanes(here, levels.error(wanted, sum));
    if constexpr (Reverse) {
      word = (word >> 4) | levels.levelHigh(sum);
    } else {
      word = (word << 4) | levels.levelLow(sum);
    }
    value += step;
    above += step;
    here += step;
  };
  const int32_t first = left / 8;
  const int32_t last = (left + width - 1) / 8;
  uint32_t* words = run.words;
  for (int32_t n = 0; n <= last - first; ++n) {
    const int32_t block = Reverse ? last - n : first + n;
    const int32_t from = std::max(8 * block, left) - left;
    const int32_t to = std::min(8 * block + 8, left + width) - left;
    Bits word{};
    if (to - from == 8) {
      for (int32_t k = 0; k < 8; ++k) pixel(word);
    } else {
      for (int32_t k = from; k < to; ++k) pixel(word);
      // Into place: past the columns before the row, or the ones after it.
      if constexpr (Reverse) {
        word >>= 4 * (left + from - 8 * block);
      } else {
        word <<= 4 * (8 * block + 8 - left - to);
      }
    }
    storeLanes(words + stride * (block - first), word);
    any |= word;
  }
  carriedIn = carried;
  return any;
}

// Calls f.template operator()<T, Reverse>() with the fewest thresholds the
// table's levels need and the run's direction.
template <typename V, typename Bits, typename F>
auto byLevels(const Run<V, Bits>& run, F&& f) {
  const auto direction = [&]<size_t T>() {
    return run.reverse ? f.template operator()<T, true>() : f.template operator()<T, false>();
  };
  if (run.table->mostLevels <= 2) return direction.template operator()<1>();
  if (run.table->mostLevels <= 4) return direction.template operator()<3>();
  return direction.template operator()<8>();
}

}  // namespace

PlaneLayout::PlaneLayout(int32_t mode, const InkOrder& inks, int32_t left, int32_t width)
    : left_(left), width_(width), blockCount_(width > 0 ? (left + width - 1) / 8 - left / 8 + 1 : 0) {
  const ModeFacts& facts = modeFacts(mode);
  int32_t printed = 0;
  for (const uint8_t bits : facts.planeBits) printed += bits != 0 ? 1 : 0;
  singlePlane_ = printed == 1;
  const auto prepare = [](auto& table) { table.half.fill(decltype(table.used){} + kNever); };
  prepare(single_);
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    HalftonedPlane& plane = planes_[static_cast<size_t>(p)];
    const auto index = static_cast<size_t>(p);
    if (facts.planeBits[index] == 0) continue;
    plane.printed = true;
    plane.ink = inkOfPlane(inks, p);
    plane.bits = facts.planeBits[index];
    // Levels are packed 1, 2 or 4 bits a pixel, as every mode prints them.
    if (plane.bits != 1 && plane.bits != 2 && plane.bits != 4) throw std::invalid_argument("no such pixel depth");
    plane.byteCount = static_cast<size_t>((left + width) * plane.bits + 7) / 8;
    // Whole words from the first column's: 8 columns are `bits` bytes.
    plane.bufferBytes = std::max(plane.byteCount, static_cast<size_t>((left / 8 + blockCount_) * plane.bits));
    const LevelSet& levels = *facts.levels[index];
    if (singlePlane_) {
      plane.group = -1;
      plane.lane = 0;
      setUp(single_, 0, levels);
      prepare(laneTables_.emplace_back());
      setUp(laneTables_.back(), 0, levels);
    } else {
      // The lane of the plane's ink in the first group where it is free.
      plane.lane = static_cast<int32_t>(plane.ink);
      size_t group = 0;
      while (group < groups_.size() && laneOf(bitsOf(groups_[group].used), plane.lane) != 0) ++group;
      if (group == groups_.size()) prepare(groups_.emplace_back());
      plane.group = static_cast<int32_t>(group);
      setUp(groups_[group], plane.lane, levels);
    }
    if (p == kBlackPlane) {
      hasBlack_ = true;
    } else {
      hasColour_ = true;
    }
  }
  if (!singlePlane_) laneTables_ = groups_;
}

// A plane's levels in its lane: the ink of each level, and the thresholds
// between them. The nearest level of an ink: above the midpoint between two
// neighbouring levels the higher one; twice the ink above the sum of the two
// levels' ink is the ink above half the sum rounded down.
template <typename V, typename Bits>
void PlaneLayout::setUp(LevelTable<V, Bits>& table, int32_t lane, const LevelSet& levels) {
  std::array<int32_t, 9> levelValue{};
  const double full = levelInk(levels.drops[levels.count - 1u]);
  for (size_t v = 0; v < levels.count; ++v) {
    levelValue[v] = static_cast<int32_t>(levelInk(levels.drops[v]) / full * kFullInk + 0.5);
  }
  for (size_t v = 0; v + 1 < levels.count; ++v) {
    setLane(table.half[v], lane, (levelValue[v] + levelValue[v + 1]) / 2);
    setLane(table.rise[v], lane, sumOfRise(levelValue[v + 1] - levelValue[v]));
  }
  setLane(table.used, lane, -1);
  table.mostLevels = std::max(table.mostLevels, static_cast<int32_t>(levels.count));
}

// Separation: cyan, magenta and yellow take the complements of red, green
// and blue; with a black plane beside them the grey part goes to black
// alone, and without colour planes black takes the luminance's complement.
namespace {

// The single plane's ink of `count` pixels, pixel x's at out[stride * x].
template <typename T>
void separateAlone(Ink ink, const uint8_t* rgb, int32_t count, T* out, ptrdiff_t stride) {
  if (ink == Ink::Black) {
    for (int32_t x = 0; x < count; ++x, rgb += 3, out += stride) {
      // 16 x (255 - luminance), the luminance weighted 299, 587 and 114 in 1000.
      const uint32_t weighted = 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] + 31u;
      *out = static_cast<T>(kFullInk - static_cast<int32_t>(weighted * 2u / 125u));
    }
  } else {
    const auto channel = static_cast<size_t>(ink);
    for (int32_t x = 0; x < count; ++x, rgb += 3, out += stride) *out = static_cast<T>((255 - rgb[channel]) * 16);
  }
}

}  // namespace

void PlaneLayout::separateSingle(const uint8_t* rgb, int32_t count, int32_t* value) const {
  separateAlone(singleInk(), rgb, count, value, 1);
}

Ink PlaneLayout::singleInk() const {
  return std::find_if(planes_.begin(), planes_.end(), [](const auto& p) { return p.printed; })->ink;
}

void PlaneLayout::separateGroup(size_t group, const uint8_t* rgb, int32_t count, int32_t* value) const {
  const bool greyToBlack = hasBlack_ && hasColour_;
  const Lanes usedLanes = groups_[group].used;
  const int32_t used[kLaneCount] = {usedLanes[0], usedLanes[1], usedLanes[2], usedLanes[3]};
  if (!separateLanesWide(rgb, count, greyToBlack, used, value)) separateLanes(rgb, count, greyToBlack, used, value);
}

std::array<int32_t, kLaneCount> PlaneLayout::laneBits(size_t group) const {
  std::array<int32_t, kLaneCount> bits{};
  bits.fill(4);
  for (const HalftonedPlane& plane : planes_) {
    if (plane.printed && static_cast<size_t>(std::max(plane.group, 0)) == group) {
      bits[static_cast<size_t>(plane.lane)] = plane.bits;
    }
  }
  return bits;
}

namespace {

// Pixel x goes to step (x + head) % length of part (x + head) / length:
// each part's pixels are consecutive steps, 16 entries apart. Calls
// separate(pixels, count, entries) for each part's pixels and the place of
// its first step in `steps`.
template <typename T, typename Separate>
void forEachPart(const PartedShape& shape, const uint8_t* rgb, T* steps, Separate&& separate) {
  for (int32_t part = 0; part < shape.parts; ++part) {
    const int32_t from = std::max(0, part * shape.length - shape.head);
    const int32_t to = std::min(shape.width, (part + 1) * shape.length - shape.head);
    if (from >= to) break;
    separate(rgb + 3 * static_cast<size_t>(from), to - from,
             steps + kWideLanes * (from + shape.head - part * shape.length) + shape.lanes * part);
  }
}

}  // namespace

void PlaneLayout::separateParted(const PartedShape& shape, const uint8_t* rgb, int16_t* value) const {
  forEachPart(shape, rgb, value, [&](const uint8_t* px, int32_t count, int16_t* out) {
    if (singleInk() != Ink::Black || !separateLuminanceWide(px, count, out, kWideLanes)) {
      separateAlone(singleInk(), px, count, out, kWideLanes);
    }
  });
}

void PlaneLayout::separateParted(size_t group, const PartedShape& shape, const uint8_t* rgb, uint8_t* ink) const {
  const bool greyToBlack = hasBlack_ && hasColour_;
  const Lanes usedLanes = groups_[group].used;
  const int32_t used[kLaneCount] = {usedLanes[0], usedLanes[1], usedLanes[2], usedLanes[3]};
  forEachPart(shape, rgb, ink, [&](const uint8_t* px, int32_t count, uint8_t* out) {
    if (!separateBytesWide(px, count, greyToBlack, used, out, kWideLanes)) {
      separateBytes(px, count, greyToBlack, used, out, kWideLanes);
    }
  });
}

template <typename V, typename Bits>
RunEnd<V, Bits> diffuseRun(const Run<V, Bits>& run, V carried) {
  RunEnd<V, Bits> end;
  end.carried = carried;
  if (run.to <= run.from) return end;
  end.any = byLevels(run, [&]<size_t T, bool Reverse>() { return diffuseLevels<T, Reverse>(run, end.carried); });
  return end;
}

template RunEnd<Lanes, LaneBits> diffuseRun(const Run<Lanes, LaneBits>&, Lanes);
template RunEnd<int32_t, uint32_t> diffuseRun(const Run<int32_t, uint32_t>&, int32_t);

void copyForAnotherThread(void* to, const void* from, size_t bytes) {
  if (bytes == 0) return;
#ifdef INKWEAVE_STREAMING_STORES
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
    const size_t whole = bytes / 16 * 16;
    for (size_t at = 0; at < whole; at += 16) {
      __m128i chunk;
      std::memcpy(&chunk, in + at, sizeof chunk);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + at), chunk);
    }
    // The streamed stores are ordered before what the thread does next.
    _mm_sfence();
    std::memcpy(out + whole, in + whole, bytes - whole);
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

void packWords(int32_t bits, const uint32_t* words, size_t stride, size_t count, uint8_t* bytes) {
  switch (bits) {
    case 1:
      for (size_t j = 0; j < count; ++j) bytes[j] = static_cast<uint8_t>(packOneBit(words[stride * j]));
      break;
    case 2:
      for (size_t j = 0; j < count; ++j) {
        const uint32_t packed = packTwoBits(words[stride * j]);
        bytes[2 * j] = static_cast<uint8_t>(packed >> 8);
        bytes[2 * j + 1] = static_cast<uint8_t>(packed);
      }
      break;
    default:
      for (size_t j = 0; j < count; ++j) {
        const uint32_t word = words[stride * j];
        bytes[4 * j] = static_cast<uint8_t>(word >> 24);
        bytes[4 * j + 1] = static_cast<uint8_t>(word >> 16);
        bytes[4 * j + 2] = static_cast<uint8_t>(word >> 8);
        bytes[4 * j + 3] = static_cast<uint8_t>(word);
      }
      break;
  }
}

void separateLanes(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, int32_t* value) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
    const int32_t r = px[0];
    const int32_t g = px[1];
    const int32_t b = px[2];
    // The complements, less their least when it goes to black.
    const int32_t most = greyToBlack ? std::max(r, std::max(g, b)) : 255;
    int32_t* out = value + 4 * static_cast<size_t>(x);
    out[0] = (most - r) * 16 & used[0];
    out[1] = (most - g) * 16 & used[1];
    out[2] = (most - b) * 16 & used[2];
    out[3] = (255 - most) * 16 & used[3];
  }
}

void separateLuminance(const uint8_t* rgb, int32_t width, int16_t* steps, ptrdiff_t stride) {
  separateAlone(Ink::Black, rgb, width, steps, stride);
}

void separateBytes(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, uint8_t* steps,
                   ptrdiff_t stride) {
  for (int32_t x = 0; x < width; ++x) {
    int32_t four[kLaneCount];
    separateLanes(rgb + static_cast<size_t>(x) * 3, 1, greyToBlack, used, four);
    uint8_t* out = steps + stride * x;
    for (size_t l = 0; l < kLaneCount; ++l) out[l] = static_cast<uint8_t>(four[l] >> 4);
  }
}

#if defined(__x86_64__) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector) && __has_builtin(__builtin_cpu_supports)
#define INKWEAVE_WIDE_SEPARATION 1
#endif
#endif

#ifdef INKWEAVE_WIDE_SEPARATION
namespace {

typedef uint8_t Bytes __attribute__((vector_size(16)));
typedef uint16_t Words __attribute__((vector_size(16)));

Bytes splat(uint8_t byte) {
  Bytes bytes;
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = byte;
  return bytes;
}

// The reds, greens and blues of the 16 pixels in the 48 bytes at `rgb`,
// gathered with byte shuffles.
struct Channels {
  Bytes red;
  Bytes green;
  Bytes blue;
};
__attribute__((target("ssse3"))) inline Channels channelsOfSixteen(const uint8_t* rgb) {
  Bytes a;
  Bytes b;
  Bytes c;
  std::memcpy(&a, rgb, sizeof a);
  std::memcpy(&b, rgb + 16, sizeof b);
  std::memcpy(&c, rgb + 32, sizeof c);
  return {__builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0),
                                  c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29),
          __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0),
                                  c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30),
          __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0),
                                  c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31)};
}

// Separates 16 pixels: the channels gathered from the 48 bytes with byte
// shuffles, the inks made 16 at a time in bytes, then interleaved, four
// bytes a pixel: out(n, four) takes pixels 4n to 4n + 3. Lane 0 of a vector
// is its lowest in memory, as on every x86 processor.
template <typename Out>
__attribute__((target("ssse3"))) void separateSixteen(const uint8_t* rgb, const Bytes* used, Bytes top, Out&& out) {
  const Channels channels = channelsOfSixteen(rgb);
  const Bytes red = channels.red;
  const Bytes green = channels.green;
  const Bytes blue = channels.blue;
  Bytes most = red > green ? red : green;
  most = (most > blue ? most : blue) | top;
  const Bytes cyan = (most - red) & used[0];
  const Bytes magenta = (most - green) & used[1];
  const Bytes yellow = (most - blue) & used[2];
  const Bytes black = ~most & used[3];
  const Words cm0 = std::bit_cast<Words>(
      __builtin_shufflevector(cyan, magenta, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  const Words cm1 = std::bit_cast<Words>(
      __builtin_shufflevector(cyan, magenta, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  const Words yk0 = std::bit_cast<Words>(
      __builtin_shufflevector(yellow, black, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  const Words yk1 = std::bit_cast<Words>(
      __builtin_shufflevector(yellow, black, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  out(0, __builtin_shufflevector(cm0, yk0, 0, 8, 1, 9, 2, 10, 3, 11));
  out(1, __builtin_shufflevector(cm0, yk0, 4, 12, 5, 13, 6, 14, 7, 15));
  out(2, __builtin_shufflevector(cm1, yk1, 0, 8, 1, 9, 2, 10, 3, 11));
  out(3, __builtin_shufflevector(cm1, yk1, 4, 12, 5, 13, 6, 14, 7, 15));
}

// The masks of the used lanes and the top of the least channel, as bytes.
struct SixteenInks {
  SixteenInks(bool greyToBlack, const int32_t* used) {
    for (size_t lane = 0; lane < kLaneCount; ++lane) usedBytes[lane] = splat(static_cast<uint8_t>(used[lane] & 255));
    // Without black the least is taken as 255: the complements whole, no black.
    top = splat(greyToBlack ? 0 : 255);
  }
  Bytes usedBytes[kLaneCount];
  Bytes top;
};

}  // namespace

bool separateLanesWide(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, int32_t* value) {
  if (!__builtin_cpu_supports("ssse3")) return false;
  const SixteenInks inks(greyToBlack, used);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    int32_t* into = value + 4 * static_cast<size_t>(x);
    separateSixteen(rgb + 3 * static_cast<size_t>(x), inks.usedBytes, inks.top, [into](int32_t n, Words four) {
      // Into four 32-bit lanes a pixel, times 16.
      const Bytes bytes = std::bit_cast<Bytes>(four);
      const Bytes zero{};
      const Words zeroWords{};
      const Words low = std::bit_cast<Words>(__builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                                     21, 6, 22, 7, 23)) << 4;
      const Words high = std::bit_cast<Words>(__builtin_shufflevector(bytes, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                                      28, 13, 29, 14, 30, 15, 31)) << 4;
      const Words lanes[4] = {__builtin_shufflevector(low, zeroWords, 0, 8, 1, 9, 2, 10, 3, 11),
                              __builtin_shufflevector(low, zeroWords, 4, 12, 5, 13, 6, 14, 7, 15),
                              __builtin_shufflevector(high, zeroWords, 0, 8, 1, 9, 2, 10, 3, 11),
                              __builtin_shufflevector(high, zeroWords, 4, 12, 5, 13, 6, 14, 7, 15)};
      std::memcpy(into + 16 * n, lanes, sizeof lanes);
    });
  }
  separateLanes(rgb + 3 * static_cast<size_t>(x), width - x, greyToBlack, used, value + 4 * static_cast<size_t>(x));
  return true;
}

namespace {

// The whole of separateBytesWide's 16-pixel steps with the byte shuffles, so
// that separateSixteen is made inside the loop.
__attribute__((target("ssse3"))) int32_t separateSixteens(const uint8_t* rgb, int32_t width, const SixteenInks& inks,
                                                          uint8_t* steps, ptrdiff_t stride) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    uint8_t* into = steps + stride * x;
    separateSixteen(rgb + 3 * static_cast<size_t>(x), inks.usedBytes, inks.top, [into, stride](int32_t n, Words four) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&four);
      for (int32_t k = 0; k < 4; ++k) std::memcpy(into + stride * (4 * n + k), bytes + 4 * k, 4);
    });
  }
  return x;
}

}  // namespace

namespace {

typedef int32_t Quarter __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(16)));

// 16 x (255 - luminance) of 16 pixels, the luminance weighted 299, 587 and
// 114 in 1000 and rounded as separateSingle does: the weighted sum (at most
// 255031) and twice it are exact in floats, and their quotient by 125, within
// 2 to the -24 of itself, is never that near an integer it is not, so the
// truncated float quotient is the integer one.
__attribute__((target("ssse3"))) int32_t luminanceSixteens(const uint8_t* rgb, int32_t width, int16_t* steps,
                                                           ptrdiff_t stride) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels channels = channelsOfSixteen(rgb + 3 * static_cast<size_t>(x));
    const Bytes red = channels.red;
    const Bytes green = channels.green;
    const Bytes blue = channels.blue;
    const Bytes zero{};
    // Four pixels' channel as floats, the n-th four.
    const auto four = [&]<int32_t N>(Bytes channel) {
      const Bytes spread = __builtin_shufflevector(channel, zero, 4 * N, 16, 16, 16, 4 * N + 1, 16, 16, 16, 4 * N + 2,
                                                   16, 16, 16, 4 * N + 3, 16, 16, 16);
      return __builtin_convertvector((Quarter)(spread), Floats);
    };
    int16_t ink[16];
    const auto luminance = [&]<int32_t N>() {
      const Floats weighted = four.template operator()<N>(red) * 299.0f + four.template operator()<N>(green) * 587.0f +
                              four.template operator()<N>(blue) * 114.0f + 31.0f;
      const Quarter whole = __builtin_convertvector(weighted * 2.0f / 125.0f, Quarter);
      for (int32_t k = 0; k < 4; ++k) ink[4 * N + k] = static_cast<int16_t>(kFullInk - whole[k]);
    };
    luminance.template operator()<0>();
    luminance.template operator()<1>();
    luminance.template operator()<2>();
    luminance.template operator()<3>();
    int16_t* out = steps + stride * x;
    for (int32_t k = 0; k < 16; ++k) out[stride * k] = ink[k];
  }
  return x;
}

}  // namespace

bool separateLuminanceWide(const uint8_t* rgb, int32_t width, int16_t* steps, ptrdiff_t stride) {
  if (!__builtin_cpu_supports("ssse3")) return false;
  const int32_t x = luminanceSixteens(rgb, width, steps, stride);
  separateLuminance(rgb + 3 * static_cast<size_t>(x), width - x, steps + stride * x, stride);
  return true;
}

bool separateBytesWide(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, uint8_t* steps,
                       ptrdiff_t stride) {
  if (!__builtin_cpu_supports("ssse3")) return false;
  const SixteenInks inks(greyToBlack, used);
  const int32_t x = separateSixteens(rgb, width, inks, steps, stride);
  separateBytes(rgb + 3 * static_cast<size_t>(x), width - x, greyToBlack, used, steps + stride * x, stride);
  return true;
}
#else
bool separateLanesWide(const uint8_t*, int32_t, bool, const int32_t*, int32_t*) { return false; }
bool separateBytesWide(const uint8_t*, int32_t, bool, const int32_t*, uint8_t*, ptrdiff_t) { return false; }
bool separateLuminanceWide(const uint8_t*, int32_t, int16_t*, ptrdiff_t) { return false; }
#endif

}  // namespace inkweave::host
