// Counting the set bits of a word inline: the plain x86-64 target has no
// population-count instruction, and the library call the compiler falls back
// to costs more than these few shifts and adds.
#pragma once

#include <bit>
#include <cstdint>

namespace inkweave {

inline int32_t setBitsOf(uint64_t word) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
  return static_cast<int32_t>(std::popcount(word));
#else
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int32_t>((word * 0x0101010101010101ULL) >> 56);
#endif
}

}  // namespace inkweave
