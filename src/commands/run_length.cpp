#include "commands/run_length.h"

#include <bit>
#include <cstddef>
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

// Bytes from `from` on that each differ from the byte after them, at most
// eight: the single-byte runs before the next byte that repeats. Needs nine
// readable bytes.
inline int32_t singlesAhead(const uint8_t* from) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t here;
    uint64_t next;
    std::memcpy(&here, from, sizeof here);
    std::memcpy(&next, from + 1, sizeof next);
    const uint64_t same = here ^ next;  // byte i is 0 where from[i] == from[i + 1]
    const uint64_t zeroBytes = (same - 0x0101010101010101ULL) & ~same & 0x8080808080808080ULL;
    return zeroBytes == 0 ? 8 : std::countr_zero(zeroBytes) / 8;
  } else {
    int32_t n = 0;
    while (n < 8 && from[n] != from[n + 1]) ++n;
    return n;
  }
}

}  // namespace

// Each step takes the next byte with all its consecutive copies; short runs
// extend an open literal run, longer ones close it and become repeat runs.
// Stretches of single bytes are found eight at a time and go into the
// literal run as they are.
int32_t runLengthEncode(uint8_t* destination, const uint8_t* source, int32_t count) {
  uint8_t* out = destination;
  uint8_t* literal = nullptr;  // count byte of the open literal run
  const uint8_t* in = source;
  const uint8_t* const end = source + count;
  // The code never takes more than 2 x count bytes; whole words are stored
  // only where they end within them.
  const uint8_t* const limit = destination + 2 * static_cast<ptrdiff_t>(count);
  while (in < end) {
    if (end - in >= 9) {
      const int32_t found = singlesAhead(in);
      int32_t singles = found;
      while (singles > 0) {
        if (literal == nullptr) {
          literal = out;
          *out++ = 0;
          *out++ = *in++;
          --singles;
          continue;
        }
        const int32_t room = kFullLiteral - *literal;
        const int32_t take = singles < room ? singles : room;
        if (limit - out >= 8) {
          std::memcpy(out, in, 8);
        } else {
          std::memcpy(out, in, static_cast<size_t>(take));
        }
        out += take;
        in += take;
        singles -= take;
        *literal = static_cast<uint8_t>(*literal + take);
        if (*literal == kFullLiteral) literal = nullptr;
      }
      // Fewer than eight: a byte that repeats follows.
      if (found == 8) continue;
    }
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
