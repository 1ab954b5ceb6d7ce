// The arithmetic of one pixel's diffusion in 32-bit lanes, shared by the
// halftoner's kernels (diffusion.cpp, parted_diffusion.cpp). Internal to the
// host library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "diffusion.h"
#include "lanes.h"

namespace inkweave::host {

// A pixel's ink sum holds three fields: seven times the ink of its level
// (at most 7 x kFullInk) in bits 0 to 15, the ink itself in bits 16 to 27
// and the level in bits 28 to 31. Each threshold passed adds its rise to
// the first two and 1 to the level.
inline constexpr uint32_t kSevenInkBits = 0xFFFFu;
inline constexpr int32_t kInkShift = 16;
inline constexpr uint32_t kInkBits = 0xFFFu;
inline constexpr int32_t kLevelShift = 28;
inline constexpr uint32_t kLevelBits = 0xF0000000u;
inline constexpr uint32_t sumOfRise(int32_t rise) {
  return 7 * static_cast<uint32_t>(rise) + (static_cast<uint32_t>(rise) << kInkShift) + (1u << kLevelShift);
}

// Half of a threshold no ink reaches: the half of unused thresholds and of
// unused lanes.
inline constexpr int32_t kNever = std::numeric_limits<int32_t>::max() / 2;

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
inline V thrice(V e) {
  return e + e + e;
}
template <typename V>
inline V shareAbove(V before, V at, V after) {
  return (thrice(before) >> 4) + ((thrice(at) + at + at) >> 4) + (after >> 4);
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

}  // namespace inkweave::host
