// What the fuzz targets share for reading their inputs: a byte reader that
// yields zeros past the end, and a small generator for pixel data, so the
// same input always gives the same calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkweave::fuzz {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  int16_t signedWord() { return static_cast<int16_t>(word()); }
  bool done() const { return at >= size; }
};

struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

}  // namespace inkweave::fuzz
