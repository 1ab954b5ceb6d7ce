#include "diffusion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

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

// The level of a pixel by T thresholds. From the error carried into the pixel
// and the rest of its wanted ink (base) come its ink sum (for one threshold
// the comparison's mask alone), then the error it carries on, its own error
// and its level.
//
// The carried error is the serial chain: from it to the next pixel's are the
// comparisons, which are independent, the ink sum of their rises and
// (7 x wanted - 7 x ink) >> 4, with 7 x ink from the sum and 7 x wanted made
// beside the comparisons. With few thresholds the comparisons take the
// carried error against the thresholds less the rest of the wanted ink,
// which is known before it; with many that costs more than it saves.
template <size_t T, typename V, typename Bits>
struct Levels {
  std::array<V, T> halves{};
  std::array<Bits, T> rises{};
  Bits sevenOne{};
  Bits inkOne{};

  explicit Levels(const LevelTable<V, Bits>& table) {
    std::copy(table.half.begin(), table.half.begin() + T, halves.begin());
    std::copy(table.rise.begin(), table.rise.begin() + T, rises.begin());
    // One threshold: the fields of its rise are taken apart beforehand and
    // each is masked by the comparison, so that the chain does not wait for
    // the sum to be taken apart.
    sevenOne = rises[0] & kSevenInkBits;
    inkOne = (rises[0] >> kInkShift) & kInkBits;
  }

  Bits sum(V carried, V base, V wanted) const {
    if constexpr (T == 1) {
      return ifAbove(carried, halves[0] - base, ~Bits{});
    } else {
      constexpr bool kOnCarried = T < 8;
      std::array<Bits, T> part;
      for (size_t t = 0; t < T; ++t) {
        part[t] = kOnCarried ? ifAbove(carried, halves[t] - base, rises[t]) : ifAbove(wanted, halves[t], rises[t]);
      }
      // Two chains of additions, each starting as soon as its first
      // comparisons are done, then their sum.
      for (size_t t = 1; t < T / 2; ++t) part[0] += part[t];
      for (size_t t = T / 2 + 1; t < T; ++t) part[T / 2] += part[t];
      return part[0] + part[T / 2];
    }
  }
  V carriedOut(V wanted, Bits sum) const {
    if constexpr (T == 1) {
      return (wanted * 7 - lanesOf(sum & sevenOne)) >> 4;
    } else {
      return (wanted * 7 - lanesOf(sum & kSevenInkBits)) >> 4;
    }
  }
  V error(V wanted, Bits sum) const {
    if constexpr (T == 1) {
      return wanted - lanesOf(sum & inkOne);
    } else {
      return wanted - lanesOf((sum >> kInkShift) & kInkBits);
    }
  }
  // The level in the lowest 4 bits, or in the highest.
  Bits levelLow(Bits sum) const {
    if constexpr (T == 1) {
      return sum & 1u;
    } else {
      return sum >> kLevelShift;
    }
  }
  Bits levelHigh(Bits sum) const {
    if constexpr (T == 1) {
      return sum & (1u << kLevelShift);
    } else {
      return sum & kLevelBits;
    }
  }
};

// The shares of the errors above a pixel: 3/16 of the one before it (in the
// pixel's row's order), 5/16 of its own and 1/16 of the one after it, each
// rounded down; the errors above come from the row before, which ran the
// other way.
template <typename V>
V thrice(V e) {
  return e + e + e;
}
template <typename V>
V shareAbove(V before, V at, V after) {
  return (thrice(before) >> 4) + ((thrice(at) + at + at) >> 4) + (after >> 4);
}

// Diffusion of a run, pixel by pixel in the row's order. Levels go into
// words of 8 columns, 4 bits each, the first column highest; columns of a
// word outside the run are 0 (a run's ends inside a word are the row's
// ends). Returns the OR of the words.
template <size_t T, bool Reverse, bool Log, typename V, typename Bits>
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
  V* log = Log ? run.log + start : nullptr;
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
    if constexpr (Log) {
      *log = carried;
      log += Reverse ? -1 : 1;
    }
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

template <size_t T, bool Reverse, typename V, typename Bits>
V carriedThroughRun(const Run<V, Bits>& run, V carried) {
  constexpr ptrdiff_t stride = sizeof(V) / sizeof(int32_t);
  constexpr ptrdiff_t step = Reverse ? -stride : stride;
  const Levels<T, V, Bits> levels(*run.table);
  const int32_t width = run.to - run.from;
  const int32_t start = Reverse ? width - 1 : 0;
  const int32_t* value = run.value + stride * start;
  const int32_t* above = run.above + stride * (run.from + start + 1);
  for (int32_t k = 0; k < width; ++k) {
    const V base =
        loadLanes<V>(value) + shareAbove(loadLanes<V>(above - step), loadLanes<V>(above), loadLanes<V>(above + step));
    const V wanted = base + carried;
    carried = levels.carriedOut(wanted, levels.sum(carried, base, wanted));
    value += step;
    above += step;
  }
  return carried;
}

template <size_t T, bool Reverse, typename V, typename Bits>
V redoPixels(const Run<V, Bits>& run, V carried, V carriedOut) {
  constexpr ptrdiff_t stride = sizeof(V) / sizeof(int32_t);
  constexpr ptrdiff_t step = Reverse ? -stride : stride;
  const Levels<T, V, Bits> levels(*run.table);
  const int32_t firstBlock = (run.left + run.from) / 8;
  const int32_t width = run.to - run.from;
  for (int32_t k = 0; k < width; ++k) {
    const int32_t x = Reverse ? run.to - 1 - k : run.from + k;
    const int32_t offset = x - run.from;
    if (sameLanes(carried, run.log[offset])) return carriedOut;
    const int32_t* above = run.above + stride * (x + 1);
    const V base = loadLanes<V>(run.value + stride * offset) +
                   shareAbove(loadLanes<V>(above - step), loadLanes<V>(above), loadLanes<V>(above + step));
    const V wanted = base + carried;
    const Bits sum = levels.sum(carried, base, wanted);
    carried = levels.carriedOut(wanted, sum);
    storeLanes(run.here + stride * (x + 1), levels.error(wanted, sum));
    const int32_t column = run.left + x;
    uint32_t* word = run.words + stride * (column / 8 - firstBlock);
    const int32_t shift = 4 * (7 - column % 8);
    const Bits kept = loadLanes<Bits>(word) & ~(0xFu << shift);
    storeLanes(word, kept | (levels.levelLow(sum) << shift));
  }
  return carried;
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
void PlaneLayout::separateSingle(const uint8_t* rgb, int32_t count, int32_t* value) const {
  const HalftonedPlane& plane = *std::find_if(planes_.begin(), planes_.end(), [](const auto& p) { return p.printed; });
  if (plane.ink == Ink::Black) {
    for (int32_t x = 0; x < count; ++x) {
      const uint8_t* px = rgb + static_cast<size_t>(x) * 3;
      // 16 x (255 - luminance), the luminance weighted 299, 587 and 114 in 1000.
      value[x] = kFullInk - (299 * px[0] + 587 * px[1] + 114 * px[2] + 31) * 2 / 125;
    }
  } else {
    const auto channel = static_cast<size_t>(plane.ink);
    for (int32_t x = 0; x < count; ++x) value[x] = (255 - rgb[static_cast<size_t>(x) * 3 + channel]) * 16;
  }
}

void PlaneLayout::separateGroup(size_t group, const uint8_t* rgb, int32_t count, int32_t* value) const {
  const bool greyToBlack = hasBlack_ && hasColour_;
  const Lanes usedLanes = groups_[group].used;
  const int32_t used[kLaneCount] = {usedLanes[0], usedLanes[1], usedLanes[2], usedLanes[3]};
  if (!separateLanesWide(rgb, count, greyToBlack, used, value)) separateLanes(rgb, count, greyToBlack, used, value);
}

template <typename V, typename Bits>
RunEnd<V, Bits> diffuseRun(const Run<V, Bits>& run, V carried) {
  RunEnd<V, Bits> end;
  end.carried = carried;
  if (run.to <= run.from) return end;
  end.any = byLevels(run, [&]<size_t T, bool Reverse>() {
    return run.log != nullptr ? diffuseLevels<T, Reverse, true>(run, end.carried)
                              : diffuseLevels<T, Reverse, false>(run, end.carried);
  });
  return end;
}

template <typename V, typename Bits>
V carriedThrough(const Run<V, Bits>& run, V carried) {
  if (run.to <= run.from) return carried;
  return byLevels(run, [&]<size_t T, bool Reverse>() { return carriedThroughRun<T, Reverse>(run, carried); });
}

template <typename V, typename Bits>
V redoRun(const Run<V, Bits>& run, V carried, V carriedOut) {
  if (run.to <= run.from) return carried;
  return byLevels(run, [&]<size_t T, bool Reverse>() { return redoPixels<T, Reverse>(run, carried, carriedOut); });
}

template <typename Bits>
Bits wordsAny(const uint32_t* words, size_t count) {
  constexpr size_t stride = sizeof(Bits) / sizeof(uint32_t);
  Bits any{};
  for (size_t j = 0; j < count; ++j) any |= loadLanes<Bits>(words + stride * j);
  return any;
}

template RunEnd<Lanes, LaneBits> diffuseRun(const Run<Lanes, LaneBits>&, Lanes);
template RunEnd<int32_t, uint32_t> diffuseRun(const Run<int32_t, uint32_t>&, int32_t);
template Lanes carriedThrough(const Run<Lanes, LaneBits>&, Lanes);
template int32_t carriedThrough(const Run<int32_t, uint32_t>&, int32_t);
template Lanes redoRun(const Run<Lanes, LaneBits>&, Lanes, Lanes);
template int32_t redoRun(const Run<int32_t, uint32_t>&, int32_t, int32_t);
template LaneBits wordsAny<LaneBits>(const uint32_t*, size_t);
template uint32_t wordsAny<uint32_t>(const uint32_t*, size_t);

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

}  // namespace inkweave::host
