// Counting the set bits of a word inline: the plain x86-64 target has no
// population-count instruction, and the library call the compiler falls back
// to costs more than these few shifts and adds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// Bytes [from, count) of `bytes`, fewer than eight, as one word with zeros in
// place of the others: read as the end of the word that ends at `count` where
// there is one (no reads outside the bytes), else byte by byte.
inline uint64_t lastBytes(const uint8_t* bytes, int32_t from, int32_t count) {
  const int32_t dropped = 8 * (8 - (count - from));  // bits of the bytes before `from`
  if (count >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + count - 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) return word >> dropped;
    return word << dropped;
  }
  uint64_t word = 0;
  for (int32_t i = from; i < count; ++i) word = (word << 8) | bytes[i];
  return word;
}

// The set bits of bytes[0 .. count), a word at a time, each counted by
// kWordBits. Always inline, so that a caller built for the population count
// instruction (a kWordBits of that target) counts with it.
template <int32_t (*kWordBits)(uint64_t) = setBitsOf>
[[gnu::always_inline]] inline int64_t setBitsOfBytes(const uint8_t* bytes, int32_t count) {
  int64_t bits = 0;
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    bits += kWordBits(word);
  }
  if (i < count) bits += kWordBits(lastBytes(bytes, i, count));
  return bits;
}

}  // namespace inkweave
