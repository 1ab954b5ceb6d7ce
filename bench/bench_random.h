// The random bytes of the benchmarks' raster: a small xorshift generator, so
// that every run of a benchmark prints the same data on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkweave::bench {

class Xorshift64 {
 public:
  explicit Xorshift64(uint64_t seed) : state_(seed == 0 ? 0x9E3779B97F4A7C15ULL : seed) {}

  // Next 64 random bits (xorshift64*).
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }

  // Fills `count` bytes at `out` with random bytes, eight at a time.
  void fill(uint8_t* out, size_t count) {
    size_t i = 0;
    while (i < count) {
      uint64_t word = next();
      for (int k = 0; k < 8 && i < count; ++k, ++i) {
        out[i] = static_cast<uint8_t>(word);
        word >>= 8;
      }
    }
  }

 private:
  uint64_t state_;
};

}  // namespace inkweave::bench
