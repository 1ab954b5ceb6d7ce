// A 32-bit linear congruential generator for test pages: the same values on
// every target and standard library (the standard distributions differ
// between libraries, and pages must match on the 32-bit Windows build).
#pragma once

#include <cstdint>

namespace inkweave::test {

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  // A value in [0, bound), bound at most 65536; the high bits are the good ones.
  uint32_t below(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 16) % bound;
  }

 private:
  uint32_t state_;
};

}  // namespace inkweave::test
