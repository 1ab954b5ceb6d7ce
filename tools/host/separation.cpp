#include "separation.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace inkweave::host {
namespace {

// A pixel's ink sum holds three fields: seven times the ink of its level
// (at most 7 x kFullInk) in bits 0 to 15, the ink itself in bits 16 to 27
// and the level in bits 28 to 31. Each threshold passed adds its rise to
// the first two and 1 to the level.
constexpr uint32_t kSevenInkBits = 0xFFFFu;
constexpr int32_t kInkShift = 16;
constexpr uint32_t kInkBits = 0xFFFu;
constexpr int32_t kLevelShift = 28;
constexpr uint32_t kLevelBits = 0xF0000000u;
constexpr uint32_t sumOfRise(int32_t rise) {
  return 7 * static_cast<uint32_t>(rise) + (static_cast<uint32_t>(rise) << kInkShift) + (1u << kLevelShift);
}

// Half of a threshold no ink reaches: the half of unused thresholds and of
// unused lanes.
constexpr int32_t kNever = std::numeric_limits<int32_t>::max() / 2;

// Floyd-Steinberg diffusion of one row: V holds a pixel of every plane
// diffused together (the lanes of a vector, or a plain integer), T
// thresholds are compared. Per pixel: wanted = value + error + carried, the
// level is the number of thresholds 2 x wanted is above, e = wanted less the
// level's ink; 7/16 of e is carried to the next pixel, 3/16, 5/16 and 1/16
// go to the next row's cells behind, at and ahead of the pixel, each share
// rounded down. The next row's share of each cell is written once, when the
// last of its three shares is known. Levels go into words of 8 columns, 4
// bits each, the first column highest; columns of a word outside the row are
// 0. Returns the OR of the words.
//
// The carried error is the serial chain: from it to the next pixel's are
// the comparisons, which are independent, the ink sum of their rises and
// (7 x wanted - 7 x ink) >> 4, with 7 x ink from the sum and 7 x wanted made
// beside the comparisons. With few thresholds the comparisons take the
// carried error against the thresholds less the rest of the wanted ink,
// which is known before it; with many that costs more than it saves.
template <size_t T, bool Reverse, typename V, typename Bits>
Bits diffuseRow(const int32_t* value, const int32_t* error, int32_t* next, const V* half, const Bits* rise,
                uint32_t* blocks, int32_t left, int32_t width) {
  constexpr ptrdiff_t stride = sizeof(V) / sizeof(int32_t);
  constexpr ptrdiff_t step = Reverse ? -stride : stride;
  V carried{};
  V behind{};  // the next row's pending shares of the cell behind the pixel
  V below{};   // and of the pixel's own cell
  Bits any{};
  std::array<V, T> halves{};
  std::array<Bits, T> rises{};
  std::copy(half, half + T, halves.begin());
  std::copy(rise, rise + T, rises.begin());
  const Bits sevenOne = rises[0] & kSevenInkBits;
  const Bits inkOne = (rises[0] >> kInkShift) & kInkBits;
  const int32_t start = Reverse ? width - 1 : 0;
  value += stride * start;
  error += stride * start;
  next += stride * start;
  const auto pixel = [&](Bits& word) {
    const V base = loadLanes<V>(value) + loadLanes<V>(error);
    const V wanted = base + carried;
    V e;
    if constexpr (T == 1) {
      // One threshold: the fields of its rise are taken apart beforehand
      // and each is masked by the comparison, so that the chain does not
      // wait for the sum to be taken apart.
      const Bits passed = ifAbove(carried, halves[0] - base, ~Bits{});
      carried = (wanted * 7 - lanesOf(passed & sevenOne)) >> 4;
      e = wanted - lanesOf(passed & inkOne);
      if constexpr (Reverse) {
        word = (word >> 4) | (passed & (1u << kLevelShift));
      } else {
        word = (word << 4) | (passed & 1u);
      }
    } else {
      constexpr bool kOnCarried = T < 8;
      std::array<Bits, T> sum;
      for (size_t t = 0; t < T; ++t) {
        sum[t] = kOnCarried ? ifAbove(carried, halves[t] - base, rises[t]) : ifAbove(wanted, halves[t], rises[t]);
      }
      // Two chains of additions, each starting as soon as its first
      // comparisons are done, then their sum.
      for (size_t t = 1; t < T / 2; ++t) sum[0] += sum[t];
      for (size_t t = T / 2 + 1; t < T; ++t) sum[T / 2] += sum[t];
      sum[0] += sum[T / 2];
      carried = (wanted * 7 - lanesOf(sum[0] & kSevenInkBits)) >> 4;
      e = wanted - lanesOf((sum[0] >> kInkShift) & kInkBits);
      if constexpr (Reverse) {
        word = (word >> 4) | (sum[0] & kLevelBits);
      } else {
        word = (word << 4) | (sum[0] >> kLevelShift);
      }
    }
    const V twice = e + e;
    const V thrice = twice + e;
    storeLanes(next - step, behind + (thrice >> 4));
    behind = below + ((thrice + twice) >> 4);
    below = e >> 4;
    value += step;
    error += step;
    next += step;
  };
  const int32_t first = left / 8;
  const int32_t last = (left + width - 1) / 8;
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
    storeLanes(blocks + stride * (block - first), word);
    any |= word;
  }
  // The pointers are one past the last pixel: its cell and the one beyond.
  storeLanes(next - step, behind);
  storeLanes(next, below);
  return any;
}

// A word of 8 columns' levels, 4 bits each, packed to `bits` bits a column.
inline uint32_t packTwoBits(uint32_t word) {
  word = (word | (word >> 2)) & 0x0F0F0F0Fu;
  word = (word | (word >> 4)) & 0x00FF00FFu;
  return (word | (word >> 8)) & 0x0000FFFFu;
}
inline uint32_t packOneBit(uint32_t word) {
  word = (word | (word >> 3)) & 0x03030303u;
  word = (word | (word >> 6)) & 0x000F000Fu;
  return (word | (word >> 12)) & 0x000000FFu;
}

}  // namespace

Separator::Separator(int32_t mode, const InkOrder& inks, int32_t left, int32_t width) : left_(left), width_(width) {
  const ModeFacts& facts = modeFacts(mode);
  int32_t printed = 0;
  for (const uint8_t bits : facts.planeBits) printed += bits != 0 ? 1 : 0;
  singlePlane_ = printed == 1;
  const int32_t blockCount = width > 0 ? (left + width - 1) / 8 - left / 8 + 1 : 0;
  const auto prepare = [&](auto& chains) {
    const size_t stride = chains.kStride;
    chains.half.fill(decltype(chains.used){} + kNever);
    chains.value.assign(stride * static_cast<size_t>(width), 0);
    chains.error.assign(stride * (static_cast<size_t>(width) + 2), 0);
    chains.nextError.assign(stride * (static_cast<size_t>(width) + 2), 0);
    chains.blocks.assign(stride * static_cast<size_t>(blockCount), 0);
  };
  if (singlePlane_) prepare(single_);
  for (int32_t p = 0; p < kPlaneCount; ++p) {
    Plane& plane = planes_[static_cast<size_t>(p)];
    const auto index = static_cast<size_t>(p);
    if (facts.planeBits[index] == 0) continue;
    plane.printed = true;
    plane.ink = inkOfPlane(inks, p);
    plane.bits = facts.planeBits[index];
    // Levels are packed 1, 2 or 4 bits a pixel, as every mode prints them.
    if (plane.bits != 1 && plane.bits != 2 && plane.bits != 4) throw std::invalid_argument("no such pixel depth");
    plane.byteCount = static_cast<size_t>((left + width) * plane.bits + 7) / 8;
    // Whole words from the first column's: 8 columns are `bits` bytes.
    plane.bytes.assign(std::max(plane.byteCount, static_cast<size_t>((left / 8 + blockCount) * plane.bits)), 0);
    const LevelSet& levels = *facts.levels[index];
    if (singlePlane_) {
      plane.group = -1;
      plane.lane = 0;
      setUp(single_, 0, levels);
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
}

// A plane's levels in its lane: the ink of each level, and the thresholds
// between them. The nearest level of an ink: above the midpoint between two
// neighbouring levels the higher one; twice the ink above the sum of the two
// levels' ink is the ink above half the sum rounded down.
template <typename V, typename Bits>
void Separator::setUp(Chains<V, Bits>& chains, int32_t lane, const LevelSet& levels) {
  std::array<int32_t, 9> levelValue{};
  const double full = levelInk(levels.drops[levels.count - 1u]);
  for (size_t v = 0; v < levels.count; ++v) {
    levelValue[v] = static_cast<int32_t>(levelInk(levels.drops[v]) / full * kFullInk + 0.5);
  }
  for (size_t v = 0; v + 1 < levels.count; ++v) {
    setLane(chains.half[v], lane, (levelValue[v] + levelValue[v + 1]) / 2);
    setLane(chains.rise[v], lane, sumOfRise(levelValue[v + 1] - levelValue[v]));
  }
  setLane(chains.used, lane, -1);
  chains.mostLevels = std::max(chains.mostLevels, static_cast<int32_t>(levels.count));
}

std::span<const uint8_t> Separator::planeBytes(int32_t plane) const {
  const Plane& p = planes_[static_cast<size_t>(plane)];
  return {p.bytes.data(), p.byteCount};
}

void Separator::separate(const uint8_t* rgb) {
  separateColours(rgb);
  halftoneRow();
}

void Separator::separateColours(const uint8_t* rgb) {
  // Separation: cyan, magenta and yellow take the complements of red, green
  // and blue; with a black plane beside them the grey part goes to black
  // alone, and without colour planes black takes the luminance's complement.
  if (singlePlane_) {
    int32_t* value = single_.value.data();
    const int32_t width = width_;
    const Plane& plane = *std::find_if(planes_.begin(), planes_.end(), [](const Plane& p) { return p.printed; });
    if (plane.ink == Ink::Black) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
        // 16 x (255 - luminance), the luminance weighted 299, 587 and 114 in 1000.
        value[x] = kFullInk - (299 * px[0] + 587 * px[1] + 114 * px[2] + 31) * 2 / 125;
      }
    } else {
      const auto channel = static_cast<size_t>(plane.ink);
      for (int32_t x = 0; x < width; ++x) value[x] = (255 - rgb[static_cast<size_t>(x) * 3 + channel]) * 16;
    }
    return;
  }
  const bool greyToBlack = hasBlack_ && hasColour_;
  for (LaneChains& group : groups_) {
    const int32_t used[kLaneCount] = {group.used[0], group.used[1], group.used[2], group.used[3]};
    if (!separateLanesWide(rgb, width_, greyToBlack, used, group.value.data())) {
      separateLanes(rgb, width_, greyToBlack, used, group.value.data());
    }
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

// Separates 16 pixels: the channels gathered from the 48 bytes with byte
// shuffles, the inks made 16 at a time in bytes, then interleaved and
// widened into four lanes a pixel. Lane 0 of a vector is its lowest in
// memory, as on every x86 processor.
__attribute__((target("ssse3"))) void separateSixteen(const uint8_t* rgb, const Bytes* used, Bytes top,
                                                      int32_t* value) {
  Bytes a;
  Bytes b;
  Bytes c;
  std::memcpy(&a, rgb, sizeof a);
  std::memcpy(&b, rgb + 16, sizeof b);
  std::memcpy(&c, rgb + 32, sizeof c);
  const Bytes red = __builtin_shufflevector(
      __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0), c, 0, 1, 2, 3, 4, 5, 6, 7,
      8, 9, 10, 17, 20, 23, 26, 29);
  const Bytes green = __builtin_shufflevector(
      __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0), c, 0, 1, 2, 3, 4, 5, 6, 7,
      8, 9, 10, 18, 21, 24, 27, 30);
  const Bytes blue = __builtin_shufflevector(
      __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0), c, 0, 1, 2, 3, 4, 5, 6, 7,
      8, 9, 16, 19, 22, 25, 28, 31);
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
  // Four pixels' inks, a byte each, into four lanes a pixel times 16.
  const auto widen = [](Words four, int32_t* out) {
    const Bytes bytes = std::bit_cast<Bytes>(four);
    const Bytes zero{};
    const Words zeroWords{};
    const Words low = std::bit_cast<Words>(__builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                                   21, 6, 22, 7, 23)) << 4;
    const Words high = std::bit_cast<Words>(__builtin_shufflevector(bytes, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                                                    13, 29, 14, 30, 15, 31)) << 4;
    const Words lanes[4] = {__builtin_shufflevector(low, zeroWords, 0, 8, 1, 9, 2, 10, 3, 11),
                            __builtin_shufflevector(low, zeroWords, 4, 12, 5, 13, 6, 14, 7, 15),
                            __builtin_shufflevector(high, zeroWords, 0, 8, 1, 9, 2, 10, 3, 11),
                            __builtin_shufflevector(high, zeroWords, 4, 12, 5, 13, 6, 14, 7, 15)};
    std::memcpy(out, lanes, sizeof lanes);
  };
  widen(__builtin_shufflevector(cm0, yk0, 0, 8, 1, 9, 2, 10, 3, 11), value);
  widen(__builtin_shufflevector(cm0, yk0, 4, 12, 5, 13, 6, 14, 7, 15), value + 16);
  widen(__builtin_shufflevector(cm1, yk1, 0, 8, 1, 9, 2, 10, 3, 11), value + 32);
  widen(__builtin_shufflevector(cm1, yk1, 4, 12, 5, 13, 6, 14, 7, 15), value + 48);
}

}  // namespace

bool separateLanesWide(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, int32_t* value) {
  if (!__builtin_cpu_supports("ssse3")) return false;
  Bytes usedBytes[kLaneCount];
  for (size_t lane = 0; lane < kLaneCount; ++lane) usedBytes[lane] = splat(static_cast<uint8_t>(used[lane] & 255));
  // Without black the least is taken as 255: the complements whole, no black.
  const Bytes top = splat(greyToBlack ? 0 : 255);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    separateSixteen(rgb + 3 * static_cast<size_t>(x), usedBytes, top, value + 4 * static_cast<size_t>(x));
  }
  separateLanes(rgb + 3 * static_cast<size_t>(x), width - x, greyToBlack, used, value + 4 * static_cast<size_t>(x));
  return true;
}
#else
bool separateLanesWide(const uint8_t*, int32_t, bool, const int32_t*, int32_t*) { return false; }
#endif

// Floyd-Steinberg error diffusion of every printed plane to its levels,
// running right to left on every other row so that no direction leaves a
// texture. Planes are diffused together as the lanes of one vector, pixel by
// pixel: each plane's chain of errors is serial, and the lanes run the
// chains side by side.
void Separator::halftoneRow() {
  if (singlePlane_) {
    diffuse(single_);
  } else {
    for (LaneChains& group : groups_) diffuse(group);
  }
  for (Plane& plane : planes_) {
    if (!plane.printed) continue;
    if (plane.group < 0) {
      plane.hasData = single_.any != 0;
      pack(plane, single_.blocks.data(), 1);
    } else {
      const LaneChains& group = groups_[static_cast<size_t>(plane.group)];
      plane.hasData = laneOf(group.any, plane.lane) != 0;
      pack(plane, group.blocks.data() + plane.lane, kLaneCount);
    }
  }
  reverse_ = !reverse_;
}

// Diffuses the planes of a group with as few comparisons as their levels need.
template <typename V, typename Bits>
void Separator::diffuse(Chains<V, Bits>& chains) {
  const auto row = [&]<size_t T>() {
    const int32_t* value = chains.value.data();
    const int32_t* error = chains.error.data() + chains.kStride;
    int32_t* next = chains.nextError.data() + chains.kStride;
    const V* half = chains.half.data();
    const Bits* rise = chains.rise.data();
    uint32_t* blocks = chains.blocks.data();
    return reverse_ ? diffuseRow<T, true>(value, error, next, half, rise, blocks, left_, width_)
                    : diffuseRow<T, false>(value, error, next, half, rise, blocks, left_, width_);
  };
  chains.any = Bits{};
  if (width_ > 0) {
    if (chains.mostLevels <= 2) {
      chains.any = row.template operator()<1>();
    } else if (chains.mostLevels <= 4) {
      chains.any = row.template operator()<3>();
    } else {
      chains.any = row.template operator()<8>();
    }
  }
  std::swap(chains.error, chains.nextError);
}

// Packs the row's levels, most significant bits first: the words of 8
// columns from column 8 * (left / 8) on, `stride` apart; the bytes before
// them stay 0.
void Separator::pack(Plane& plane, const uint32_t* words, size_t stride) {
  if (!plane.hasData) {
    std::fill(plane.bytes.begin(), plane.bytes.end(), uint8_t{0});
    return;
  }
  uint8_t* bytes = plane.bytes.data();
  const size_t count = width_ > 0 ? static_cast<size_t>((left_ + width_ - 1) / 8 - left_ / 8 + 1) : 0;
  bytes += static_cast<size_t>(left_ / 8 * plane.bits);
  switch (plane.bits) {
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

}  // namespace inkweave::host
