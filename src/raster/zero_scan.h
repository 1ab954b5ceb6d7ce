// Finding the set bytes of a run: blank stretches are passed over 32 bytes
// at a time, then eight, then one.
#pragma once

#include <cstdint>
#include <cstring>

namespace inkweave {

// OR of the 32 bytes at `p`, four words at a time.
inline uint64_t orOf32(const uint8_t* p) {
  uint64_t words[4];
  std::memcpy(words, p, sizeof words);
  return (words[0] | words[1]) | (words[2] | words[3]);
}

// Index of the first byte in [from, to) that is not 0, or `to`; 32 bytes a
// step, then eight, then one.
inline int32_t firstSetByte(const uint8_t* data, int32_t from, int32_t to) {
  int32_t i = from;
  while (i + 32 <= to && orOf32(data + i) == 0) i += 32;
  for (; i + 8 <= to; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (word != 0) break;
  }
  while (i < to && data[i] == 0) ++i;
  return i;
}

// Index of the last byte in [from, to) that is not 0, or from - 1.
inline int32_t lastSetByte(const uint8_t* data, int32_t from, int32_t to) {
  int32_t i = to;
  while (i - 32 >= from && orOf32(data + i - 32) == 0) i -= 32;
  for (; i - 8 >= from; i -= 8) {
    uint64_t word;
    std::memcpy(&word, data + i - 8, sizeof word);
    if (word != 0) break;
  }
  while (i > from && data[i - 1] == 0) --i;
  return i - 1;
}

// Whether any of the `count` bytes at `data` is not 0.
inline bool anyByteSet(const uint8_t* data, int32_t count) { return firstSetByte(data, 0, count) < count; }

}  // namespace inkweave
