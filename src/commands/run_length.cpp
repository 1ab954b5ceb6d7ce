#include "commands/run_length.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace inkweave {
namespace {

constexpr int32_t kMaxRepeat = 128;
constexpr int32_t kFullLiteral = 127;  // count byte of a literal run of 128 bytes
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

// The first byte from `from` on that the next byte repeats, or `end` when
// every byte up to the end differs from the one after it: the end of a
// stretch of single-byte runs. Eight bytes a step.
const uint8_t* nextRepeat(const uint8_t* from, const uint8_t* end) {
  const uint8_t* p = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 9) {
      uint64_t here;
      uint64_t next;
      std::memcpy(&here, p, sizeof here);
      std::memcpy(&next, p + 1, sizeof next);
      const uint64_t same = here ^ next;  // byte i is 0 where p[i] == p[i + 1]
      const uint64_t zeroBytes = (same - 0x0101010101010101ULL) & ~same & 0x8080808080808080ULL;
      if (zeroBytes != 0) return p + std::countr_zero(zeroBytes) / 8;
      p += 8;
    }
  }
  while (end - p >= 2 && p[0] != p[1]) ++p;
  return end - p >= 2 ? p : end;
}

// The first byte in [from, cap) that starts a run of three or more, or cap
// (at most `end` less two) when there is none. Eight bytes a step.
const uint8_t* nextTriple(const uint8_t* from, const uint8_t* cap, const uint8_t* end) {
  if (end - cap < 2) cap = end - 2;
  const uint8_t* p = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (p < cap && end - p >= 10) {
      uint64_t a;
      uint64_t b;
      uint64_t c;
      std::memcpy(&a, p, sizeof a);
      std::memcpy(&b, p + 1, sizeof b);
      std::memcpy(&c, p + 2, sizeof c);
      const uint64_t differs = (a ^ b) | (b ^ c);  // byte i is 0 where p[i..i+2] are equal
      const uint64_t zeroBytes = (differs - 0x0101010101010101ULL) & ~differs & 0x8080808080808080ULL;
      if (zeroBytes != 0) return std::min(cap, p + std::countr_zero(zeroBytes) / 8);
      p += 8;
    }
  }
  while (p < cap && !(p[0] == p[1] && p[1] == p[2])) ++p;
  return p < cap ? p : cap;
}

// The code as it is written: the output cursor and the open literal run.
struct Coder {
  uint8_t* out;
  // The code never takes more than 2 x count bytes; short copies may store
  // whole words up to there.
  const uint8_t* limit;
  const uint8_t* sourceEnd;
  uint8_t* literal = nullptr;  // count byte of the open literal run
  int32_t literalCount = 0;    // its value

  void openLiteral(int32_t countByte) {
    literal = out;
    literalCount = countByte;
    *out++ = static_cast<uint8_t>(countByte);
  }
  void setLiteralCount(int32_t value) {
    literalCount = value;
    *literal = static_cast<uint8_t>(value);
    if (value == kFullLiteral) literal = nullptr;
  }

  // `n` bytes to the output, a word at a time where the words end within
  // the limit (the bytes past `n` are written over later or never sent).
  void copyShort(const uint8_t* from, int32_t n) {
    if (n <= 16 && limit - out >= 16 && sourceEnd - from >= 16) {
      uint64_t words[2];
      std::memcpy(words, from, 16);
      std::memcpy(out, words, 16);
    } else {
      std::memcpy(out, from, static_cast<size_t>(n));
    }
  }

  // Single-byte runs, each extending the open literal run (or opening one)
  // until it holds 128 bytes.
  void singles(const uint8_t* from, int32_t n) {
    while (n > 0) {
      if (literal == nullptr) {
        openLiteral(0);
        *out++ = *from++;
        --n;
        continue;
      }
      const int32_t take = std::min(n, kFullLiteral - literalCount);
      copyShort(from, take);
      out += take;
      from += take;
      n -= take;
      setLiteralCount(literalCount + take);
    }
  }

  // A run of r >= 2 copies of b: two extend an open literal run when it has
  // room for them, longer runs close it and become repeat runs.
  void repeat(uint8_t b, int32_t r) {
    if (literal != nullptr) {
      if (r == 2) {
        if (literalCount + 3 < 128) {
          setLiteralCount(literalCount + 2);
        } else {
          openLiteral(1);
        }
        *out++ = b;
        *out++ = b;
        return;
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
      openLiteral(0);
    }
    *out++ = b;
  }
};

}  // namespace

// Each step takes the next byte with all its consecutive copies; short runs
// extend an open literal run, longer ones close it and become repeat runs.
// Stretches of single bytes are found eight at a time and copied into the
// literal runs whole.
int32_t runLengthEncode(uint8_t* destination, const uint8_t* source, int32_t count) {
  const uint8_t* in = source;
  const uint8_t* const end = source + count;
  Coder coder{destination, destination + 2 * static_cast<ptrdiff_t>(count), end};
  while (in < end) {
    if (coder.literal != nullptr && end - in >= 3) {
      // Runs of one and two bytes go into an open literal run as they are,
      // as long as it stays below 128 bytes: the bytes up to the next run of
      // three, or as many as fit without splitting a pair.
      const int32_t fit = kFullLiteral - coder.literalCount - 1;
      if (fit > 0) {
        const uint8_t* cut = nextTriple(in, in + std::min<ptrdiff_t>(fit, end - in), end);
        if (cut > in && cut < end && cut[-1] == cut[0]) --cut;
        if (cut > in) {
          const auto n = static_cast<int32_t>(cut - in);
          coder.copyShort(in, n);
          coder.out += n;
          coder.setLiteralCount(coder.literalCount + n);
          in = cut;
          continue;
        }
      }
    }
    const uint8_t* repeatAt = nextRepeat(in, end);
    coder.singles(in, static_cast<int32_t>(repeatAt - in));
    in = repeatAt;
    if (in == end) break;
    const uint8_t* next = runEnd(in, end);
    coder.repeat(*in, static_cast<int32_t>(next - in));
    in = next;
  }
  return static_cast<int32_t>(coder.out - destination);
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
