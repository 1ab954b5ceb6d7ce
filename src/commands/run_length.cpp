#include "commands/run_length.h"

#include <bit>
#include <cstring>

namespace inkweave {
namespace {

constexpr int32_t kMaxRepeat = 128;
constexpr uint8_t kFullLiteral = 127;  // count byte of a literal run of 128 bytes
constexpr int32_t kUnitColumns = 16;
constexpr int32_t kBlockColumns = 128;

// End of the run of bytes equal to *from, scanning eight bytes at a time so
// that long blank stretches cost little.
const uint8_t* runEnd(const uint8_t* from, const uint8_t* end) {
  const uint8_t b = *from;
  const uint8_t* p = from + 1;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101ULL * b;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const uint64_t diff = word ^ pattern;
      if (diff != 0) return p + std::countr_zero(diff) / 8;
      p += 8;
    }
  }
  while (p < end && *p == b) ++p;
  return p;
}

}  // namespace

// Each step takes the next byte with all its consecutive copies; short runs
// extend an open literal run, longer ones close it and become repeat runs.
int32_t runLengthEncode(uint8_t* destination, const uint8_t* source, int32_t count) {
  uint8_t* out = destination;
  uint8_t* literal = nullptr;  // count byte of the open literal run
  const uint8_t* in = source;
  const uint8_t* const end = source + count;
  while (in < end) {
    const uint8_t b = *in;
    const uint8_t* next = (in + 1 < end && in[1] == b) ? runEnd(in, end) : in + 1;
    auto r = static_cast<int32_t>(next - in);
    in = next;
    if (literal != nullptr) {
      if (r == 1) {
        *out++ = b;
        if (++*literal == kFullLiteral) literal = nullptr;
        continue;
      }
      if (r == 2) {
        if (*literal + 3 < 128) {
          *literal = static_cast<uint8_t>(*literal + 2);
        } else {
          literal = out;
          *out++ = 1;
        }
        *out++ = b;
        *out++ = b;
        continue;
      }
      literal = nullptr;
    }
    while (r > kMaxRepeat) {
      *out++ = 0x81;
      *out++ = b;
      r -= kMaxRepeat;
    }
    if (r >= 2) {
      *out++ = static_cast<uint8_t>(257 - r);
    } else {
      literal = out;
      *out++ = 0;
    }
    *out++ = b;
  }
  return static_cast<int32_t>(out - destination);
}

// Looks at whole 16-column units from the block's end; the first nonzero
// byte stops the trim.
int32_t trimmedColumns(const uint8_t* block, int32_t rowsPerParity) {
  const int32_t unitBytes = 2 * rowsPerParity;
  int32_t columns = kBlockColumns;
  const uint8_t* p = block + kBlockColumns / kUnitColumns * unitBytes;
  while (columns > 0) {
    const uint8_t* const unitStart = p - unitBytes;
    while (p > unitStart) {
      if (*--p != 0) return columns;
    }
    columns -= kUnitColumns;
  }
  return 0;
}

}  // namespace inkweave
