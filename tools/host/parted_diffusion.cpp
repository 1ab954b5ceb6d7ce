// Diffusion of a row in four parts side by side (diffusion.h): the parts'
// pixels in the 16 lanes of one vector of 16-bit integers, the guesses of
// their carried errors, and the check that makes a part's pixels again where
// its guess was wrong, in 32-bit lanes one part at a time.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "diffusion.h"
#include "diffusion_steps.h"

#if defined(__x86_64__) && defined(__has_builtin)
#if __has_builtin(__builtin_cpu_supports)
#define INKWEAVE_WIDE_DIFFUSION 1
#endif
#endif

// The kernels' short loops (over thresholds, the columns of a word, the
// sums' terms) are written out at every optimisation level: at -O2 GCC keeps
// them as loops, the masks go through memory, and the four-bit modes' rows
// take half as long again. Not in sanitized builds, where the instrumented
// kernels written out take minutes to compile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define INKWEAVE_UNROLL(n)
#else
#define INKWEAVE_PRAGMA(text) _Pragma(#text)
#define INKWEAVE_UNROLL(n) INKWEAVE_PRAGMA(GCC unroll n)
#endif

namespace inkweave::host {
namespace {

// 16 lanes of 16 bits: 256-bit registers where the processor has them (the
// kernel is built twice, for them and for the plain target), else two
// 128-bit ones.
typedef int16_t Wide __attribute__((vector_size(32)));
typedef uint16_t WideBits __attribute__((vector_size(32)));
typedef uint8_t WideBytes __attribute__((vector_size(16)));
typedef uint64_t WideQuads __attribute__((vector_size(32)));  // four lanes in each
static_assert(sizeof(Wide) == kWideLanes * sizeof(int16_t));
typedef int16_t HalfWide __attribute__((vector_size(16)));

template <bool Equal, typename V>
[[gnu::always_inline]] inline void compareVectors(const V& a, const V& b, V& out) {
  if constexpr (Equal) {
    out = a == b;
  } else {
    out = a > b;
  }
}

// The lanes where a > b (or a == b) all ones, the others 0. Halved (the
// plain target's kernel): in two 128-bit halves, as GCC compares whole
// 256-bit vectors without 256-bit registers lane by lane in scalar code,
// which made that kernel several times slower and most of this file's build.
template <bool Halved, bool Equal>
[[gnu::always_inline]] inline void compareLanes(const Wide& a, const Wide& b, Wide& out) {
  if constexpr (Halved) {
    HalfWide left[2];
    HalfWide right[2];
    HalfWide lanes[2];
    std::memcpy(left, &a, sizeof a);
    std::memcpy(right, &b, sizeof b);
    compareVectors<Equal>(left[0], right[0], lanes[0]);
    compareVectors<Equal>(left[1], right[1], lanes[1]);
    std::memcpy(&out, lanes, sizeof out);
  } else {
    compareVectors<Equal>(a, b, out);
  }
}

// The lanes whose wanted ink (base + carried) passes a threshold's half.
// With fewer than eight thresholds compared as carried > half - base, the
// difference made off the chain of carried errors.
template <size_t T, bool Halved>
[[gnu::always_inline]] inline void passedLanes(const Wide& carried, const Wide& wanted, const Wide& base,
                                               const Wide& half, Wide& out) {
  if constexpr (T < 8) {
    compareLanes<Halved, false>(carried, half - base, out);
  } else {
    compareLanes<Halved, false>(wanted, half, out);
  }
}

// Half of a threshold no ink reaches, as 16 bits: above every rest of a
// pixel's ink, less than it, in 16 bits.
constexpr int16_t kWideNever = 16384;

// 7 x 28087 is 1 modulo 2 to the 16: seven times an error that fits in 16
// bits (as every error does) times it is the error.
constexpr uint16_t kInverseOfSeven = 28087;
static_assert(static_cast<uint16_t>(7u * kInverseOfSeven) == 1);

// A group's thresholds four times over, once for each part: for each
// threshold the half of its levels' ink sum, what passing it adds to seven
// times the ink, and to the ink.
// And the weights of the columns of a word of four: a lane of b bits a pixel
// weighs its column k (of 0 to 3, the last the lowest) 2 to the b x k.
struct WideTable {
  std::array<std::array<int16_t, kWideLanes>, 8> half;
  std::array<std::array<int16_t, kWideLanes>, 8> seven;
  std::array<std::array<int16_t, kWideLanes>, 8> rise;
  std::array<std::array<int16_t, kWideLanes>, 4> weight;
};

WideTable wideTable(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, int32_t lanes) {
  WideTable wide;
  for (size_t k = 0; k < 4; ++k) {
    for (size_t lane = 0; lane < static_cast<size_t>(kWideLanes); ++lane) {
      const int32_t bits = laneBits[lane % static_cast<size_t>(lanes)];
      wide.weight[k][lane] = static_cast<int16_t>(1 << (bits * static_cast<int32_t>(k)));
    }
  }
  for (size_t t = 0; t < 8; ++t) {
    for (int32_t lane = 0; lane < kWideLanes; ++lane) {
      const auto l = static_cast<size_t>(lane);
      const int32_t half32 = table.half[t][lane % lanes];
      const uint32_t rise32 = table.rise[t][lane % lanes];
      wide.half[t][l] = half32 >= kNever ? kWideNever : static_cast<int16_t>(half32);
      wide.seven[t][l] = static_cast<int16_t>(rise32 & kSevenInkBits);
      wide.rise[t][l] = static_cast<int16_t>((rise32 >> kInkShift) & kInkBits);
    }
  }
  return wide;
}

// Where the kernel works: the row's steps (length of them), its ink, the
// errors above and its own, the log of carried errors, the level words;
// the carried errors into the first step (and out of the last), and the step
// of the row's first pixel, into which the lanes where `keep` is 0 carry no
// error.
template <typename Ink>
struct Pass {
  const Ink* value;
  const int16_t* above;
  int16_t* here;
  int16_t* log;
  uint16_t* words;
  int32_t length;
  int32_t resetStep;
  const int16_t* keep;
  int16_t* carried;
  // Making a part again: the bits of the part's lanes in a quarter of the
  // lanes, whose carried error is watched, and whether it met the log's (the
  // pass then ends with that block).
  int32_t watchedQuarter = 0;
  uint64_t watchedBits = 0;
  bool met = false;
};

// The kernels take no vector by value and call no function that does
// (vector casts are casts, not std::bit_cast), so that the two builds keep
// one calling convention.
template <size_t T>
struct WideLevels {
  std::array<Wide, T> half;
  std::array<Wide, T> seven;
  std::array<Wide, T> rise;
  std::array<WideBits, 4> weight;
};

template <size_t T>
[[gnu::always_inline]] inline void loadLevels(const WideTable& table, WideLevels<T>& levels) {
  INKWEAVE_UNROLL(8)
  for (size_t t = 0; t < T; ++t) {
    std::memcpy(&levels.half[t], table.half[t].data(), sizeof(Wide));
    std::memcpy(&levels.seven[t], table.seven[t].data(), sizeof(Wide));
    std::memcpy(&levels.rise[t], table.rise[t].data(), sizeof(Wide));
  }
  INKWEAVE_UNROLL(4)
  for (size_t k = 0; k < 4; ++k) std::memcpy(&levels.weight[k], table.weight[k].data(), sizeof(WideBits));
}

// The ink of a step's 16 lanes: 16-bit integers, or bytes of the ink / 16
// (each byte beside a zero byte: one widening instruction where there are
// 256-bit registers; Halved, one for each 128-bit half, as GCC widens into
// a whole 256-bit vector without those registers in scalar code).
template <bool Halved, typename Ink>
[[gnu::always_inline]] inline void loadInk(const Ink* at, Wide& ink) {
  if constexpr (sizeof(Ink) == 1) {
    if constexpr (Halved) {
      typedef uint8_t EightBytes __attribute__((vector_size(8)));
      EightBytes eights[2];
      std::memcpy(eights, at, sizeof eights);
      const HalfWide halves[2] = {__builtin_convertvector(eights[0], HalfWide),
                                  __builtin_convertvector(eights[1], HalfWide)};
      std::memcpy(&ink, halves, sizeof ink);
      ink <<= 4;
    } else {
      WideBytes bytes;
      std::memcpy(&bytes, at, sizeof bytes);
      const WideBytes zero{};
      ink = (Wide)(__builtin_shufflevector(bytes, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16, 8, 16,
                                           9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16))
            << 4;
    }
  } else {
    std::memcpy(&ink, at, sizeof ink);
  }
}

// The two sums of T masked terms, in two chains of additions each starting
// as soon as its first terms are known.
template <size_t T>
[[gnu::always_inline]] inline void sumTerms(std::array<Wide, T>& terms) {
  if constexpr (T > 1) {
    INKWEAVE_UNROLL(8)
    for (size_t t = 1; t < T / 2; ++t) terms[0] += terms[t];
    INKWEAVE_UNROLL(8)
    for (size_t t = T / 2 + 1; t < T; ++t) terms[T / 2] += terms[t];
    terms[0] += terms[T / 2];
  }
}

// One row's steps in the row's order. Per step the same arithmetic as the
// 32-bit kernel (diffusion_steps.h) with the ink sum's three fields kept
// apart: the comparisons' masks pick seven times the rises (the sum the
// chain of carried errors waits for; seven times the error follows, and the
// error from it) and count the level.
template <size_t T, bool Reverse, bool Again, bool Halved, typename Ink>
[[gnu::always_inline]] inline void partedPass(const WideTable& table, Pass<Ink>& pass) {
  constexpr ptrdiff_t kStep = Reverse ? -kWideLanes : kWideLanes;
  WideLevels<T> levels;
  loadLevels(table, levels);
  const int32_t first = Reverse ? pass.length - 1 : 0;
  const Ink* value = pass.value + kWideLanes * first;
  const int16_t* above = pass.above + kWideLanes * (first + 1);
  int16_t* here = pass.here + kWideLanes * (first + 1);
  int16_t* log = pass.log + kWideLanes * first;
  Wide carried;
  Wide keep;
  Wide at;
  Wide before;
  std::memcpy(&carried, pass.carried, sizeof carried);
  std::memcpy(&keep, pass.keep, sizeof keep);
  std::memcpy(&before, above - kStep, sizeof before);
  std::memcpy(&at, above, sizeof at);
  Wide threeBefore = (before + before + before) >> 4;
  Wide threeAt = (at + at + at) >> 4;
  Wide fiveAt = (at + at + at + at + at) >> 4;
  WideBits negatedLevel{};
  const auto pixel = [&]() __attribute__((always_inline)) {
    Wide after;
    std::memcpy(&after, above + kStep, sizeof after);
    Wide ink;
    loadInk<Halved>(value, ink);
    const Wide twice = after + after;
    const Wide three = twice + after;
    const Wide base = ink + (threeBefore + fiveAt + (after >> 4));
    threeBefore = threeAt;
    threeAt = three >> 4;
    fiveAt = (three + twice) >> 4;
    if constexpr (Again) {
      Wide logged;
      std::memcpy(&logged, log, sizeof logged);
      Wide same;
      compareLanes<Halved, true>(carried, logged, same);
      if ((((WideQuads)(same))[pass.watchedQuarter] & pass.watchedBits) == pass.watchedBits) pass.met = true;
    }
    std::memcpy(log, &carried, sizeof carried);
    const Wide wanted = base + carried;
    std::array<Wide, T> sevens;
    std::array<Wide, T> masks;
    INKWEAVE_UNROLL(8)
    for (size_t t = 0; t < T; ++t) {
      passedLanes<T, Halved>(carried, wanted, base, levels.half[t], masks[t]);
      sevens[t] = masks[t] & levels.seven[t];
    }
    sumTerms(sevens);
    sumTerms(masks);
    // Seven times the wanted ink wraps in 16 bits; less seven times the
    // level's ink it is seven times the error, which does not.
    const WideBits wantedBits = (WideBits)(wanted);
    const WideBits sevenError = ((wantedBits << 3) - wantedBits) - (WideBits)(sevens[0]);
    carried = (Wide)(sevenError) >> 4;
    // The error from seven times it: 7 has an inverse in 16 bits.
    const Wide error = (Wide)(sevenError * kInverseOfSeven);
    std::memcpy(here, &error, sizeof error);
    // Each mask passed is -1: their sum is the level, negated.
    negatedLevel = (WideBits)(masks[0]);
    value += kStep;
    above += kStep;
    here += kStep;
    log += kStep;
  };
  const int32_t blocks = pass.length / 8;
  const int32_t resetBlock = pass.resetStep / 8;
  for (int32_t n = 0; n < blocks; ++n) {
    const int32_t block = Reverse ? blocks - 1 - n : n;
    const bool resetHere = block == resetBlock;
    int32_t step = Reverse ? 8 * block + 7 : 8 * block;
    // Four steps into a word of four columns, the first column highest,
    // at the bits of each lane's plane.
    const auto quarter = [&](WideBits& word) __attribute__((always_inline)) {
      INKWEAVE_UNROLL(4)
      for (size_t k = 0; k < 4; ++k) {
        if (resetHere && step == pass.resetStep) carried &= keep;
        pixel();
        word -= negatedLevel * levels.weight[Reverse ? k : 3 - k];
        step += Reverse ? -1 : 1;
      }
    };
    WideBits high{};
    WideBits low{};
    if constexpr (Reverse) {
      quarter(low);
      quarter(high);
    } else {
      quarter(high);
      quarter(low);
    }
    uint16_t* words = pass.words + 2 * kWideLanes * block;
    std::memcpy(words, &high, sizeof high);
    std::memcpy(words + kWideLanes, &low, sizeof low);
    if (Again && pass.met) break;
  }
  std::memcpy(pass.carried, &carried, sizeof carried);
}

// The error carried out of steps from to to - 1 (taken in the row's order)
// into which `carried` is carried, nothing written.
template <size_t T, bool Reverse, bool Halved, typename Ink>
[[gnu::always_inline]] inline void warmPass(const WideTable& table, const Ink* value, const int16_t* above,
                                            int32_t from, int32_t to, int16_t* carriedLanes) {
  constexpr ptrdiff_t kStep = Reverse ? -kWideLanes : kWideLanes;
  WideLevels<T> levels;
  loadLevels(table, levels);
  Wide carried;
  std::memcpy(&carried, carriedLanes, sizeof carried);
  for (int32_t k = 0; k < to - from; ++k) {
    const int32_t step = Reverse ? to - 1 - k : from + k;
    const int16_t* errors = above + kWideLanes * (step + 1);
    Wide before;
    Wide at;
    Wide after;
    Wide ink;
    std::memcpy(&before, errors - kStep, sizeof before);
    std::memcpy(&at, errors, sizeof at);
    std::memcpy(&after, errors + kStep, sizeof after);
    loadInk<Halved>(value + kWideLanes * step, ink);
    const Wide base = ink + ((before + before + before) >> 4) + ((at + at + at + at + at) >> 4) + (after >> 4);
    const Wide wanted = base + carried;
    std::array<Wide, T> sevens;
    INKWEAVE_UNROLL(8)
    for (size_t t = 0; t < T; ++t) {
      passedLanes<T, Halved>(carried, wanted, base, levels.half[t], sevens[t]);
      sevens[t] &= levels.seven[t];
    }
    sumTerms(sevens);
    const WideBits wantedBits = (WideBits)(wanted);
    carried = (Wide)(((wantedBits << 3) - wantedBits) - (WideBits)(sevens[0])) >> 4;
  }
  std::memcpy(carriedLanes, &carried, sizeof carried);
}

template <size_t T, bool Reverse, bool Again, typename Ink>
void passPlain(const WideTable& table, Pass<Ink>& pass) {
  partedPass<T, Reverse, Again, true>(table, pass);
}
template <size_t T, bool Reverse, typename Ink>
void warmPlain(const WideTable& table, const Ink* value, const int16_t* above, int32_t from, int32_t to,
               int16_t* carried) {
  warmPass<T, Reverse, true>(table, value, above, from, to, carried);
}

#ifdef INKWEAVE_WIDE_DIFFUSION
template <size_t T, bool Reverse, bool Again, typename Ink>
__attribute__((target("avx2"))) void passWide(const WideTable& table, Pass<Ink>& pass) {
  partedPass<T, Reverse, Again, false>(table, pass);
}
template <size_t T, bool Reverse, typename Ink>
__attribute__((target("avx2"))) void warmWide(const WideTable& table, const Ink* value, const int16_t* above,
                                              int32_t from, int32_t to, int16_t* carried) {
  warmPass<T, Reverse, false>(table, value, above, from, to, carried);
}
#endif

std::atomic<bool> wideVectorsAllowed{true};

bool wideVectors() {
#ifdef INKWEAVE_WIDE_DIFFUSION
  static const bool has = __builtin_cpu_supports("avx2");
  return has && wideVectorsAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// The steps where a row's segment starts and ends in the row's order: the
// step of its first pixel, its part, and the part of its last pixel.
struct SegmentEnds {
  int32_t firstAt;
  int32_t firstPart;
  int32_t lastPart;
};

template <bool Reverse>
SegmentEnds segmentEnds(const PartedShape& shape) {
  const int32_t last = shape.width - 1 + shape.head;
  return Reverse ? SegmentEnds{last, last / shape.length, 0} : SegmentEnds{shape.head, 0, last / shape.length};
}

template <size_t T, bool Reverse, bool Again, typename Ink>
void runPass(const WideTable& wide, Pass<Ink>& pass) {
#ifdef INKWEAVE_WIDE_DIFFUSION
  if (wideVectors()) {
    passWide<T, Reverse, Again>(wide, pass);
  } else {
    passPlain<T, Reverse, Again>(wide, pass);
  }
#else
  passPlain<T, Reverse, Again>(wide, pass);
#endif
}

template <typename Ink>
Pass<Ink> passOf(const PartedShape& shape, const Ink* value, int32_t resetStep, PartedRows& rows) {
  return Pass<Ink>{value,        rows.above.data(), rows.here.data(), rows.log.data(), rows.words.data(),
                   shape.length, resetStep,         rows.keep.data(), rows.carried.data()};
}

// The segment's parts from their guesses: each part's from the end of the
// part before it, the part of the row's first pixel from no error, and the
// part where a segment without it starts from `entry`.
template <size_t T, bool Reverse, typename Ink>
void runGuesses(const WideTable& wide, const PartedShape& shape, const Ink* value, int32_t warmUp,
                const int16_t* entry, PartedRows& rows) {
  const int32_t length = shape.length;
  const SegmentEnds ends = segmentEnds<Reverse>(shape);
  constexpr int32_t kNext = Reverse ? -1 : 1;

  const int32_t warm = std::clamp(warmUp, 0, length);
  std::array<int16_t, kWideLanes> guess{};
  const int32_t warmFrom = Reverse ? 0 : length - warm;
  const int32_t warmTo = Reverse ? warm : length;
  rows.carried.fill(0);
  rows.keep.fill(-1);
  if (warm > 0) {
#ifdef INKWEAVE_WIDE_DIFFUSION
    if (wideVectors()) {
      warmWide<T, Reverse>(wide, value, rows.above.data(), warmFrom, warmTo, guess.data());
    } else {
      warmPlain<T, Reverse>(wide, value, rows.above.data(), warmFrom, warmTo, guess.data());
    }
#else
    warmPlain<T, Reverse>(wide, value, rows.above.data(), warmFrom, warmTo, guess.data());
#endif
  }
  const int32_t parts = shape.parts;
  const int32_t lanes = shape.lanes;
  for (int32_t p = 0; p < parts; ++p) {
    const int32_t from = p - kNext;
    if (from < 0 || from >= parts) continue;
    std::copy_n(guess.begin() + lanes * from, lanes, rows.carried.begin() + lanes * p);
  }
  if (entry == nullptr) {
    std::fill_n(rows.keep.begin() + lanes * ends.firstPart, lanes, int16_t{0});
  } else {
    std::copy_n(entry, lanes, rows.carried.begin() + lanes * ends.firstPart);
  }
  Pass<Ink> pass = passOf(shape, value, ends.firstAt % length, rows);
  runPass<T, Reverse, false>(wide, pass);
  rows.out = rows.carried;
}

// The parts in the row's order, each from the error the one before it
// carries out (the first from `entry`, where the segment does not hold the
// row's first pixel). A part whose guess was wrong is made again with the
// others: each part starts from the error the log holds for its first step,
// which for the parts before it is the right one (their logs are made again
// with them) and for the others their guess, so that every part but the one
// made again makes its steps as they were.
template <size_t T, bool Reverse, typename Ink>
void settleGuesses(const WideTable& wide, const PartedShape& shape, const Ink* value, const int16_t* entry,
                   PartedRows& rows) {
  const int32_t length = shape.length;
  const int32_t lanes = shape.lanes;
  const SegmentEnds ends = segmentEnds<Reverse>(shape);
  constexpr int32_t kNext = Reverse ? -1 : 1;
  Pass<Ink> pass = passOf(shape, value, ends.firstAt % length, rows);
  const int32_t firstStep = Reverse ? length - 1 : 0;
  const auto carryInto = [&](int32_t part, const int16_t* into) {
    const int16_t* logged = rows.log.data() + kWideLanes * firstStep;
    const ptrdiff_t at = lanes * part;
    if (std::equal(into, into + lanes, logged + at)) return;
    std::copy_n(logged, kWideLanes, rows.carried.begin());
    std::copy_n(into, lanes, rows.carried.begin() + at);
    pass.watchedQuarter = static_cast<int32_t>(at / 4);
    pass.watchedBits = (lanes == 4 ? ~uint64_t{0} : uint64_t{0xFFFF}) << (16 * (at % 4));
    pass.met = false;
    runPass<T, Reverse, true>(wide, pass);
    // Run to its end, the part carries out another error.
    if (!pass.met) std::copy_n(rows.carried.begin() + at, lanes, rows.out.begin() + at);
  };
  if (entry != nullptr) {
    const std::array<int16_t, kWideLanes> into = [&] {
      std::array<int16_t, kWideLanes> lanesIn{};
      std::copy_n(entry, lanes, lanesIn.begin());
      return lanesIn;
    }();
    carryInto(ends.firstPart, into.data());
  }
  for (int32_t part = ends.firstPart; part != ends.lastPart;) {
    const int32_t before = part;
    part += kNext;
    const std::array<int16_t, kWideLanes> out = rows.out;
    carryInto(part, out.data() + lanes * before);
  }
}

template <typename Ink, typename F>
void byThresholds(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  bool reverse, PartedRows& rows, F&& f) {
  static_assert(sizeof(WideTable) == sizeof(rows.levels));
  if (!rows.levelsMade) {
    const WideTable made = wideTable(table, laneBits, shape.lanes);
    std::memcpy(rows.levels.data(), &made, sizeof made);
    rows.levelsMade = true;
  }
  WideTable wide;
  std::memcpy(&wide, rows.levels.data(), sizeof wide);
  const auto direction = [&]<size_t T>() {
    if (reverse) {
      f.template operator()<T, true>(wide);
    } else {
      f.template operator()<T, false>(wide);
    }
  };
  // The fewest thresholds the group's levels need.
  switch (std::clamp(table.mostLevels, 2, 6)) {
    case 2:
      direction.template operator()<1>();
      break;
    case 3:
      direction.template operator()<2>();
      break;
    case 4:
      direction.template operator()<3>();
      break;
    case 5:
      direction.template operator()<4>();
      break;
    default:
      direction.template operator()<8>();
      break;
  }
}

template <typename Ink>
void guessAnySegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  const Ink* value, bool reverse, int32_t warmUp, const int16_t* entry, PartedRows& rows) {
  if (shape.width <= 0) return;
  byThresholds<Ink>(table, laneBits, shape, reverse, rows, [&]<size_t T, bool Reverse>(const WideTable& wide) {
    runGuesses<T, Reverse, Ink>(wide, shape, value, warmUp, entry, rows);
  });
}

template <typename Ink>
void settleAnySegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits,
                      const PartedShape& shape, const Ink* value, bool reverse, const int16_t* entry,
                      PartedRows& rows, PartedEdges& edges) {
  if (shape.width <= 0) return;
  byThresholds<Ink>(table, laneBits, shape, reverse, rows, [&]<size_t T, bool Reverse>(const WideTable& wide) {
    settleGuesses<T, Reverse, Ink>(wide, shape, value, entry, rows);
  });
  const int32_t lanes = shape.lanes;
  const int32_t length = shape.length;
  const int32_t lastPart = reverse ? 0 : (shape.width - 1 + shape.head) / length;
  std::copy_n(rows.out.begin() + lanes * lastPart, lanes, edges.carried.begin());
  const auto errorsAt = [&](int32_t step, std::array<int16_t, kWideLanes>& to) {
    std::copy_n(rows.here.begin() + kWideLanes * (step % length + 1) + lanes * (step / length), lanes, to.begin());
  };
  errorsAt(shape.head, edges.first);
  errorsAt(shape.head + shape.width - 1, edges.last);
}

template <typename Ink>
void diffuseAnyParted(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                      const Ink* value, bool reverse, int32_t warmUp, PartedRows& rows) {
  if (shape.width <= 0) return;
  PartedEdges edges;
  guessAnySegment(table, laneBits, shape, value, reverse, warmUp, nullptr, rows);
  settleAnySegment(table, laneBits, shape, value, reverse, nullptr, rows, edges);
  endSegment(shape, nullptr, nullptr, rows);
}

}  // namespace

PartedShape::PartedShape(int32_t rowLeft, int32_t rowWidth, int32_t partCount)
    : left(rowLeft),
      width(rowWidth),
      parts(partCount),
      lanes(kWideLanes / partCount),
      head(rowLeft % 8),
      length(std::max(8, (rowWidth + rowLeft % 8 + 8 * partCount - 1) / (8 * partCount) * 8)) {}

PartedRows::PartedRows(const PartedShape& shape)
    : above(static_cast<size_t>(kWideLanes) * static_cast<size_t>(shape.length + 2), 0),
      here(above.size(), 0),
      log(static_cast<size_t>(kWideLanes) * static_cast<size_t>(shape.length), 0),
      words(static_cast<size_t>(2 * kWideLanes) * static_cast<size_t>(shape.length / 8), 0) {}

void endSegment(const PartedShape& shape, const int16_t* before, const int16_t* after, PartedRows& rows) {
  if (shape.width <= 0) return;
  const int32_t length = shape.length;
  const int32_t parts = shape.parts;
  const int32_t lanes = shape.lanes;
  // The steps off the row leave no error, and the guard steps hold the
  // errors of the neighbouring parts' pixels (the neighbouring segments'
  // beyond the first part and the last, 0 beyond the row).
  int16_t* here = rows.here.data();
  const auto clear = [&](int32_t from, int32_t to) {
    for (int32_t at = from; at < to; ++at) {
      std::fill_n(here + kWideLanes * (at % length + 1) + lanes * (at / length), lanes, int16_t{0});
    }
  };
  clear(0, shape.head);
  clear(shape.head + shape.width, parts * length);
  for (int32_t p = 0; p < parts; ++p) {
    int16_t* low = here + lanes * p;
    int16_t* high = here + kWideLanes * (length + 1) + lanes * p;
    if (p > 0) {
      std::copy_n(here + kWideLanes * length + lanes * (p - 1), lanes, low);
    } else if (before != nullptr) {
      std::copy_n(before, lanes, low);
    } else {
      std::fill_n(low, lanes, int16_t{0});
    }
    if (p < parts - 1) {
      std::copy_n(here + kWideLanes + lanes * (p + 1), lanes, high);
    } else if (after != nullptr) {
      std::copy_n(after, lanes, high);
    } else {
      std::fill_n(high, lanes, int16_t{0});
    }
  }
  std::swap(rows.above, rows.here);
}

void guessSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  const uint8_t* value, bool reverse, int32_t warmUp, bool holdsStart, PartedRows& rows) {
  const std::array<int16_t, kWideLanes> none{};
  guessAnySegment(table, laneBits, shape, value, reverse, warmUp, holdsStart ? nullptr : none.data(), rows);
}
void guessSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                  const int16_t* value, bool reverse, int32_t warmUp, bool holdsStart, PartedRows& rows) {
  const std::array<int16_t, kWideLanes> none{};
  guessAnySegment(table, laneBits, shape, value, reverse, warmUp, holdsStart ? nullptr : none.data(), rows);
}
void settleSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const uint8_t* value, bool reverse, const int16_t* entry, PartedRows& rows, PartedEdges& edges) {
  settleAnySegment(table, laneBits, shape, value, reverse, entry, rows, edges);
}
void settleSegment(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const int16_t* value, bool reverse, const int16_t* entry, PartedRows& rows, PartedEdges& edges) {
  settleAnySegment(table, laneBits, shape, value, reverse, entry, rows, edges);
}

void diffuseParted(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const int16_t* value, bool reverse, int32_t warmUp, PartedRows& rows) {
  diffuseAnyParted(table, laneBits, shape, value, reverse, warmUp, rows);
}
void diffuseParted(const LaneTable& table, const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                   const uint8_t* value, bool reverse, int32_t warmUp, PartedRows& rows) {
  diffuseAnyParted(table, laneBits, shape, value, reverse, warmUp, rows);
}

namespace {

typedef uint16_t Halves __attribute__((vector_size(16)));
typedef uint64_t Quads __attribute__((vector_size(16)));

// The bytes of one block of a lane from its two words of four columns at
// `bits` bits a pixel: 8 columns are `bits` bytes, the first column highest.
void putBlock(int32_t bits, uint32_t high, uint32_t low, uint8_t* out) {
  const uint32_t word = (high << (4 * bits)) | low;
  for (int32_t k = 0; k < bits; ++k) out[k] = static_cast<uint8_t>(word >> (8 * (bits - 1 - k)));
}

// Four lanes 4q to 4q + 3, each of `bits[k]` bits a pixel, four blocks from
// block j on: the words turned from a block's lanes side by side to a lane's
// blocks side by side, then put in their bytes from out[k] on (null: a lane
// not packed). `any` ORs the words of lanes 0 and 1, and of 2 and 3.
void packFour(const uint16_t* rowWords, int32_t q, int32_t j, const std::array<int32_t, 4>& bits,
              const std::array<uint8_t*, 4>& out, std::array<Halves, 2>& any) {
  const uint16_t* words = rowWords + 2 * kWideLanes * j + 4 * q;
  // Two blocks' four lanes in each vector, for the words of the first four
  // columns (high) and of the last four (low).
  const auto pair = [&](int32_t block, int32_t half) {
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, words + 2 * kWideLanes * block + kWideLanes * half, 8);
    std::memcpy(&second, words + 2 * kWideLanes * (block + 1) + kWideLanes * half, 8);
    return (Halves)(Quads{first, second});
  };
  const auto turn = [](Halves a, Halves b, Halves& lanes01, Halves& lanes23) {
    const Halves t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves t1 = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    lanes01 = __builtin_shufflevector(t0, t1, 0, 8, 1, 9, 2, 10, 3, 11);
    lanes23 = __builtin_shufflevector(t0, t1, 4, 12, 5, 13, 6, 14, 7, 15);
  };
  Halves high[2];
  Halves low[2];
  turn(pair(0, 0), pair(2, 0), high[0], high[1]);
  turn(pair(0, 1), pair(2, 1), low[0], low[1]);
  any[0] |= high[0] | low[0];
  any[1] |= high[1] | low[1];
  for (size_t lane = 0; lane < 4; ++lane) {
    if (out[lane] == nullptr) continue;
    const Halves h = high[lane / 2];
    const Halves l = low[lane / 2];
    switch (bits[lane]) {
      case 1: {
        // A block is a byte: the four of a lane drawn together in 64 bits.
        const Quads one = (Quads)((h << 4) | l);
        const Quads pairs = (one | (one >> 8)) & 0x0000FFFF0000FFFFull;
        const auto four = static_cast<uint32_t>((pairs | (pairs >> 16))[lane % 2]);
        std::memcpy(out[lane], &four, 4);
        break;
      }
      case 2: {
        // A block is the byte of its first four columns, then the other's.
        const Halves two = (l << 8) | h;
        std::memcpy(out[lane], reinterpret_cast<const uint8_t*>(&two) + 8 * (lane % 2), 8);
        break;
      }
      default: {
        // A block is each word's two bytes, high one first.
        const Halves hs = (h >> 8) | (h << 8);
        const Halves ls = (l >> 8) | (l << 8);
        const Halves four = lane % 2 == 0 ? __builtin_shufflevector(hs, ls, 0, 8, 1, 9, 2, 10, 3, 11)
                                          : __builtin_shufflevector(hs, ls, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(out[lane], &four, 16);
        break;
      }
    }
  }
}

}  // namespace

std::array<bool, kLaneCount> packParted(const std::array<int32_t, kLaneCount>& laneBits, const PartedShape& shape,
                                        const uint16_t* rowWords, const std::array<uint8_t*, kLaneCount>& bytes) {
  std::array<bool, kLaneCount> anyPlane{};
  if (shape.width <= 0) return anyPlane;
  const int32_t blocks = (shape.head + shape.width - 1) / 8 + 1;
  const int32_t end = (shape.head + shape.width) % 8;
  const int32_t partBlocks = shape.length / 8;
  std::array<uint32_t, kWideLanes> any{};
  // Lane w is plane w % lanes of part w / lanes; its block j is the row's
  // block part x partBlocks + j.
  const auto plane = [&](int32_t w) { return w % shape.lanes; };
  const auto rowBlock = [&](int32_t w, int32_t j) { return w / shape.lanes * partBlocks + j; };
  // One block of a lane, its columns off the row cleared in the row's first
  // and last.
  const auto single = [&](int32_t w, int32_t j) {
    const int32_t b = rowBlock(w, j);
    uint8_t* line = bytes[static_cast<size_t>(plane(w))];
    if (line == nullptr || b >= blocks) return;
    const int32_t bits = laneBits[static_cast<size_t>(plane(w))];
    const uint32_t all = bits == 4 ? 0xFFFFFFFFu : (1u << (8 * bits)) - 1u;
    uint32_t keep = all;
    if (b == 0) keep &= all >> (bits * shape.head);
    if (b == blocks - 1 && end != 0) keep &= ~(all >> (bits * end));
    const uint16_t* words = rowWords + 2 * kWideLanes * j + w;
    const uint32_t word = ((static_cast<uint32_t>(words[0]) << (4 * bits)) | words[kWideLanes]) & keep;
    any[static_cast<size_t>(w)] |= word;
    putBlock(bits, word >> (4 * bits), word & ((1u << (4 * bits)) - 1u), line + bits * b);
  };
  // Four lanes and four blocks at a time where all of them are the row's
  // and none is its first or last block with columns off the row (blocks
  // firstWhole to endWhole - 1 are whole); the others one by one.
  const int32_t firstWhole = shape.head == 0 ? 0 : 1;
  const int32_t endWhole = end == 0 ? blocks : blocks - 1;
  std::array<Halves, 2> anyPairs[4] = {};
  for (int32_t q = 0; q < 4; ++q) {
    // Each of the four lanes' plane, line and row block of its block 0,
    // the same for all of the lanes' blocks.
    std::array<int32_t, 4> bits{};
    std::array<uint8_t*, 4> lines{};
    std::array<int32_t, 4> firstBlock{};
    for (size_t k = 0; k < 4; ++k) {
      const int32_t w = 4 * q + static_cast<int32_t>(k);
      bits[k] = laneBits[static_cast<size_t>(plane(w))];
      lines[k] = bytes[static_cast<size_t>(plane(w))];
      firstBlock[k] = rowBlock(w, 0);
    }
    for (int32_t j = 0; j < partBlocks; j += 4) {
      bool four = j + 4 <= partBlocks;
      std::array<uint8_t*, 4> out{};
      for (size_t k = 0; k < 4 && four; ++k) {
        const int32_t b = firstBlock[k] + j;
        four = lines[k] == nullptr || (b >= firstWhole && b + 4 <= endWhole);
        out[k] = lines[k] == nullptr ? nullptr : lines[k] + bits[k] * b;
      }
      if (four) {
        packFour(rowWords, q, j, bits, out, anyPairs[q]);
        continue;
      }
      for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = j; i < std::min(j + 4, partBlocks); ++i) single(4 * q + k, i);
      }
    }
  }
  for (int32_t w = 0; w < kWideLanes; ++w) {
    const Halves& pair = anyPairs[w / 4][static_cast<size_t>(w % 4 / 2)];
    for (int32_t k = 0; k < 4; ++k) any[static_cast<size_t>(w)] |= pair[4 * (w % 2) + k];
    anyPlane[static_cast<size_t>(plane(w))] =
        anyPlane[static_cast<size_t>(plane(w))] || any[static_cast<size_t>(w)] != 0;
  }
  return anyPlane;
}

void allowWideVectors(bool allowed) { wideVectorsAllowed.store(allowed, std::memory_order_relaxed); }

}  // namespace inkweave::host
