// Constant tables of the pass masks, generated at compile time from their
// defining rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace inkweave {

inline constexpr int kRandomTableSize = 10800;

// 45 shuffles of 0..239 drawn from a linear congruential generator, so every
// value occurs exactly 45 times.
constexpr std::array<uint8_t, kRandomTableSize> makeRandomTable() {
  std::array<uint8_t, kRandomTableSize> table{};
  uint32_t state = 0x2F6B1D35u;
  auto next = [&state]() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
  };
  for (int block = 0; block < 45; ++block) {
    std::array<uint8_t, 240> a{};
    for (int i = 0; i < 240; ++i) a[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    for (int i = 239; i >= 1; --i) {
      const auto j = static_cast<std::size_t>(next() % static_cast<uint32_t>(i + 1));
      const uint8_t t = a[static_cast<std::size_t>(i)];
      a[static_cast<std::size_t>(i)] = a[j];
      a[j] = t;
    }
    for (int i = 0; i < 240; ++i) table[static_cast<std::size_t>(240 * block + i)] = a[static_cast<std::size_t>(i)];
  }
  return table;
}

constexpr std::array<uint8_t, 256> makePopcountTable() {
  std::array<uint8_t, 256> table{};
  for (int n = 0; n < 256; ++n) {
    int bits = 0;
    for (int v = n; v != 0; v >>= 1) bits += v & 1;
    table[static_cast<std::size_t>(n)] = static_cast<uint8_t>(bits);
  }
  return table;
}

inline constexpr std::array<uint8_t, kRandomTableSize> randomTable = makeRandomTable();
inline constexpr std::array<uint8_t, 256> popcountTable = makePopcountTable();

}  // namespace inkweave
