#include "commands/run_length.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Start of the run of bytes equal to end[-1] that ends at `end`, scanning
// eight bytes at a time from the end.
const uint8_t* runStart(const uint8_t* begin, const uint8_t* end) {
  const uint8_t b = end[-1];
  const uint8_t* p = end - 1;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101ULL * b;
    while (p - begin >= 8) {
      uint64_t word;
      std::memcpy(&word, p - 8, sizeof word);
      const uint64_t diff = word ^ pattern;
      if (diff != 0) return p - std::countl_zero(diff) / 8;
      p -= 8;
    }
  }
  while (p > begin && p[-1] == b) --p;
  return p;
}

// Writes the repeat runs of 128 copies that a run of n >= 1 copies of b
// begins with, and leaves n at the 1 to 128 copies after them.
uint8_t* fullRepeats(uint8_t* out, uint8_t b, ptrdiff_t& n) {
  for (; n > kMaxRepeat; n -= kMaxRepeat) {
    out[0] = 0x81;
    out[1] = b;
    out += 2;
  }
  return out;
}

// The code of a run of n >= 1 copies of b where no literal run is open:
// repeat runs of 128 copies, then one of the rest, or a literal run of the
// one copy left.
uint8_t* codeRun(uint8_t* out, uint8_t b, ptrdiff_t n) {
  out = fullRepeats(out, b, n);
  out[0] = n >= 2 ? static_cast<uint8_t>(257 - n) : uint8_t{0};
  out[1] = b;
  return out + 2;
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

#if defined(__SSE2__)

// The SSE2 coding works from bit masks of the input, 4096 bytes at a time.
// Bit i of `pairs` is set where byte i equals byte i + 1, so a run of r
// copies is r - 1 set bits and a clear one, and a run of three or more starts
// where two bits in a row are set.
//
// Take the code as a sequence of literal runs and repeat runs. A literal run
// opened at byte s takes every run of one or two copies after it until a run
// of three or more, and stops at 128 bytes with one rule at its end: the
// literal run holding k bytes takes a pair only while k + 2 < 128, so a pair
// starting at byte s + 126 or s + 127 opens the next literal run instead, and
// a single byte at s + 127 fills and closes it. With t the offset of the next
// run of three (or the end of the input):
//   t <= 127                   the literal run is bytes s .. s + t - 1;
//   else a pair at s + 126     it is 126 bytes, the pair opens the next one;
//   else a pair at s + 127     it is 127 bytes, the pair opens the next one;
//   otherwise                  it is 128 bytes and closed.
// Outside a literal run, a run of two or more becomes repeat runs of 128 and
// the rest, and a single byte, also one left over from a long run, opens a
// literal run.
//
// On halftone data nearly all of the code is one pattern, over and over: the
// bytes up to the next run of three, when they are at most 127, as one
// literal run (or none, when there are no such bytes), then that run as one
// repeat run. A pair where no literal run is open (after a repeat run, or at
// the start) is a repeat run of its own and fits the pattern too, with no
// literal run before it. The masks give where these repeat runs start and
// end as one list of offsets, so that the fast loop codes one literal run
// and one repeat run a step, with the same few stores each time and, but
// for long literal runs, no branch on their lengths. Everything else (a
// literal stretch longer than 127, a run longer than 128) goes to an exact
// walk, which hands back at the next run of three that ends a short literal
// run. Where runs of three are rare (dense halftone), the walk codes the
// window alone.

constexpr int32_t kWindowBytes = 4096;  // input bytes one set of masks covers
constexpr int32_t kWindowWords = kWindowBytes / 64;
constexpr int32_t kMaskWords = kWindowWords + 4;  // and room for the scans past the end
// A window that does not reach the end of the input is used up to this
// offset: the masks need the bytes after a position, and a literal run looks
// 128 bytes ahead, its probes a little further.
constexpr int32_t kWindowStop = kWindowBytes - 256;
constexpr int32_t kProbeBits = 56;     // bits one pairsAt probe gives for sure
constexpr int32_t kCopyReach = 160;    // bytes the fast loop may copy from a step's start
constexpr int32_t kTailBytes = kCopyReach;  // the input's last bytes it copies from a padded copy
constexpr int32_t kFastMinimum = 256;  // shorter inputs are coded by the exact walk alone
// Marks in a window: two for each repeat run, which takes two bytes or more,
// one more, end marks, and the entries written past the last.
constexpr int32_t kMarkEntries = kWindowBytes + 64;
constexpr uint16_t kNoEntry = 0x7FFF;  // past any offset, and positive as a 16-bit lane

// 32 bytes from `from` to `to`.
inline void copy32(uint8_t* to, const uint8_t* from) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
}

// 32 zero bytes at `to`.
inline void zero32(uint8_t* to) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_setzero_si128());
}

// For each byte value, the offsets (0..7) of its set bits in order, as
// eight 16-bit lanes, then their number, in 32 bytes.
struct alignas(32) BitOffsets {
  uint16_t lanes[8];
  uint16_t count;
  uint16_t unused[7];
};
constexpr std::array<BitOffsets, 256> kSetBitOffsets = [] {
  std::array<BitOffsets, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint16_t n = 0;
    for (uint16_t bit = 0; bit < 8; ++bit) {
      if (((v >> bit) & 1) != 0) table[v].lanes[n++] = bit;
    }
    table[v].count = n;
  }
  return table;
}();

// Appends the offsets of the set bits of `bits` (bit i: offset at + i) to
// the list, eight bits a step from the tables, with the same stores however
// many bits are set (eight entries a step, those past the set bits written
// over by the next step or never read). Returns the new end of the list.
inline uint16_t* appendOffsets(uint16_t* list, uint64_t bits, int32_t at) {
  if (bits == 0) return list;
  const __m128i step = _mm_set1_epi16(8);
  __m128i offset = _mm_set1_epi16(static_cast<int16_t>(at));
  const auto* const table = reinterpret_cast<const uint8_t*>(kSetBitOffsets.data());
  for (int32_t b = 0; b < 64; b += 8) {
    // The byte's entry: its value times 32, taken from the bits at once.
    const auto entry = static_cast<size_t>((bits >> b << 5) & (0xFF << 5));
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(table + entry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list), _mm_add_epi16(offsets, offset));
    uint16_t count;
    std::memcpy(&count, table + entry + offsetof(BitOffsets, count), sizeof count);
    list += count;
    offset = _mm_add_epi16(offset, step);
  }
  return list;
}

// Bit i (0..15): from[at + i] == from[at + i + 1], for the positions before
// the last of the `avail` bytes at `from`.
inline uint32_t pairBits16(const uint8_t* from, ptrdiff_t at, ptrdiff_t avail) {
  if (avail - at >= 17) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
  }
  if (avail >= 17) {  // the last 17 bytes, shifted into place
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + avail - 17));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + avail - 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next))) >> (at - (avail - 17));
  }
  uint32_t m = 0;
  for (ptrdiff_t i = at; i + 1 < avail; ++i) m |= static_cast<uint32_t>(from[i] == from[i + 1]) << (i - at);
  return m;
}

// Copies exactly n bytes: 16-byte pieces, the last one ending at n (over
// bytes already copied where n is not a multiple of 16), words for fewer
// than 16. For the few hundred bytes at most that the coder copies so, a
// call to memcpy, or the string move the compiler puts in its place, costs
// more than the bytes.
inline void copyExact(uint8_t* to, const uint8_t* from, ptrdiff_t n) {
  if (n >= 16) {
    for (ptrdiff_t k = 0; k + 16 < n; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
  } else if (n >= 8) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - 8, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - 8, &tail, sizeof tail);
  } else {
    for (ptrdiff_t k = 0; k < n; ++k) to[k] = from[k];
  }
}

// The masks and lists of the input from `base` on, offsets from base.
struct RunMasks {
  uint64_t pairs[kMaskWords];  // bit i: base[i] == base[i + 1]; clear for the last byte
  // The steps of the pattern in order, two marks each: marks[2k] is where
  // the literal run of step k starts (0 for the first: the window starts
  // with no literal run open), marks[2k + 1] one past where its repeat run
  // starts, and marks[2k + 2] where that ends. One past, so that the marks
  // rise even where the literal run is empty, and come from one bit mask.
  uint16_t marks[kMarkEntries];
  // Bytes of the window to a step of the pattern: many when the literal
  // runs are long.
  bool longSteps;
  const uint8_t* base;
  ptrdiff_t stop;  // offset the walks stay within: the input's end or kWindowStop
  bool final;      // the window reaches the end of the input
  bool fast;       // the fast loop takes the window: the marks are there
  // The input's last bytes from offset tailFrom on (in a window that
  // reaches the end), then padding: whole 32-byte pieces of the runs near
  // the end are read from here.
  uint8_t tail[kTailBytes + kCopyReach];
  ptrdiff_t tailFrom;

  void fill(const uint8_t* from, const uint8_t* end) {
    base = from;
    const ptrdiff_t avail = end - from;
    const ptrdiff_t n = std::min<ptrdiff_t>(avail, kWindowBytes);
    const auto words = static_cast<int32_t>((n + 63) / 64);
    int32_t tripleWords = 0;  // words with a run of three or more in them (near enough)
    for (int32_t w = 0; w < words; ++w) {
      const ptrdiff_t g = 64 * static_cast<ptrdiff_t>(w);
      uint64_t word = 0;
      if (avail - g >= 65) {
        for (int32_t h = 0; h < 64; h += 16) {
          const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + g + h));
          const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + g + h + 1));
          word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)))) << h;
        }
      } else {
        for (int32_t h = 0; h < 64 && g + h < avail; h += 16) {
          word |= static_cast<uint64_t>(pairBits16(from, g + h, avail)) << h;
        }
      }
      pairs[w] = word;
      tripleWords += (word & (word >> 1)) != 0 ? 1 : 0;
    }
    // Clear past the input for the scans below and the walk's probes, which
    // read up to 200 bytes (four words) past a position.
    for (int32_t w = words; w < std::min(words + 6, kMaskWords); ++w) pairs[w] = 0;
    final = avail <= kWindowBytes;
    stop = final ? avail : kWindowStop;

    // Where runs of three are rare, the literal runs between them are
    // mostly longer than the fast loop takes: the walk codes the window
    // alone, and the steps are not listed.
    fast = avail >= kFastMinimum && 5 * tripleWords >= 2 * words;
    if (!fast) return;

    // Runs of three or more: their first bytes, and the bytes after them
    // (three past the last position with two pairs in a row). A run of two
    // at such a byte after (or at offset 0) is a repeat run as well, and so
    // is one right after that.
    uint16_t* marksEnd = marks;
    uint64_t triples = pairs[0] & ((pairs[0] >> 1) | (pairs[1] << 63));
    uint64_t lastTriples = 0;  // of the word before
    uint64_t lastEnds = 0;
    // The runs of two taken as repeat runs, of the word before; at first as
    // if one ended at offset 0, where the window starts with no literal run
    // open.
    uint64_t lastPairs = uint64_t{1} << 62;
    uint64_t lastRepeats = 0;
    for (int32_t w = 0; w <= words; ++w) {
      const uint64_t nextTriples = pairs[w + 1] & ((pairs[w + 1] >> 1) | (pairs[w + 2] << 63));
      const uint64_t firsts = triples & ~((triples << 1) | (lastTriples >> 63));
      const uint64_t ends = triples & ~((triples >> 1) | (nextTriples << 63));
      const uint64_t afterRuns = (ends << 3) | (lastEnds >> 61);
      const uint64_t twos = pairs[w] & ~triples;  // a run of two where a run starts
      uint64_t taken = 0;
      for (uint64_t at = (afterRuns | (lastPairs >> 62)) & twos; at != 0; at = (at << 2) & twos) {
        taken |= at;
      }
      const uint64_t repeatStarts = firsts | taken;
      const uint64_t repeatEnds = afterRuns | (taken << 2) | (lastPairs >> 62);
      marksEnd = appendOffsets(marksEnd, repeatEnds | (repeatStarts << 1) | (lastRepeats >> 63), 64 * w);
      lastRepeats = repeatStarts;
      lastTriples = triples;
      lastEnds = ends;
      lastPairs = taken;
      triples = nextTriples;
    }
    // The end of the input ends the last literal run; the end marks make the
    // fast loop stop.
    longSteps = n > 12 * (marksEnd - marks);  // more than 24 bytes a step
    if (final) *marksEnd++ = static_cast<uint16_t>(avail + 1);
    const __m128i none = _mm_set1_epi16(static_cast<int16_t>(kNoEntry));
    for (int32_t i = 0; i < 16; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(marksEnd + i), none);

    tailFrom = std::max<ptrdiff_t>(avail - kTailBytes, 0);
    if (final) {
      const ptrdiff_t kept = avail - tailFrom;
      if (kept == kTailBytes) {
        for (int32_t i = 0; i < kTailBytes; i += 32) copy32(tail + i, from + tailFrom + i);
      } else {
        copyExact(tail, from + tailFrom, kept);
      }
      // Written out store by store: as a loop (or memset) it becomes a
      // string store, whose start-up costs more than the 160 bytes.
      static_assert(kCopyReach == 5 * 32, "five pieces of padding");
      uint8_t* const pad = tail + kept;
      zero32(pad);
      zero32(pad + 32);
      zero32(pad + 64);
      zero32(pad + 96);
      zero32(pad + 128);
    }
  }

  // The pair bits from offset i on; at least the low 57 are valid.
  uint64_t pairsAt(ptrdiff_t i) const {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(pairs) + i / 8, sizeof word);
    return word >> (i % 8);
  }
};

// Copies n <= 128 bytes: 32-byte stores where the input and the output have
// 128 bytes left (the bytes past n are written over later or never sent), an
// exact copy at the end.
inline void copyRun(uint8_t* to, const uint8_t* from, ptrdiff_t n, ptrdiff_t room, ptrdiff_t left) {
  if (room >= 128 && left >= 128) {
    copy32(to, from);
    for (ptrdiff_t k = 32; k < n; k += 32) copy32(to + k, from + k);
  } else {
    copyExact(to, from, n);
  }
}

class Sse2Coder {
 public:
  Sse2Coder(uint8_t* destination, const uint8_t* source, int32_t count)
      : out_(destination), limit_(destination + 2 * static_cast<ptrdiff_t>(count)), end_(source + count) {
    masks_.fill(source, end_);
  }

  uint8_t* run() {
    ptrdiff_t k = 0;  // the step of the marks the fast loop takes next
    if (!masks_.fast && !walkToFast(masks_.base, k)) return out_;
    for (;;) {
      fastRuns(k);
      RunMasks& m = masks_;
      const ptrdiff_t at = m.marks[2 * k];  // where its literal run starts
      const ptrdiff_t start = m.marks[2 * k + 1] - 1;
      if (start - at <= kFullLiteral && start >= m.stop) {
        if (!m.final) {  // on from the next window
          masks_.fill(m.base + at, end_);
          k = 0;
          if (!masks_.fast && !walkToFast(masks_.base, k)) break;
          continue;
        }
        const ptrdiff_t n = m.stop - at;  // the last literal run
        if (n > 0) {
          out_[0] = static_cast<uint8_t>(n - 1);
          copyExact(out_ + 1, m.base + at, n);
          out_ += n + 1;
        }
        break;
      }
      // A literal stretch longer than 127 or a run longer than 128 from here.
      if (!walkToFast(m.base + at, k)) break;
    }
    return out_;
  }

 private:
  // Codes literal run and repeat run k, k + 1, ... as long as they fit the
  // pattern and lie before the window's stop; leaves k at the first that
  // does not. The output has room for the 32-byte pieces, 161 bytes from the
  // step's start: it holds at most one byte in 126 more than the input coded
  // so far, and one more (a literal run adds its count byte, and comes after
  // a repeat run that saves one or more, or after 126 bytes of literal
  // runs), and the input is at least kFastMinimum bytes.
  void fastRuns(ptrdiff_t& k) {
    const RunMasks& m = masks_;
    const uint16_t* const marks = m.marks;
    const uint8_t* const base = m.base;
    // Literal runs before a repeat run starting before `inPlace` have 160
    // bytes of input after them, so the first loop reads them in place; the
    // second reads the ones after it from the padded copy of the input's
    // last bytes.
    const ptrdiff_t roomy = end_ - base - kCopyReach;
    const ptrdiff_t inPlace = std::max<ptrdiff_t>(std::min(m.stop, roomy), 0);
    uint8_t* out = out_;  // a local, which the stores to the output leave in a register
    ptrdiff_t i = k;
    // Where the literal runs are long, two 32-byte pieces of each whatever
    // its length, so that their length rarely decides a branch.
    const ptrdiff_t fit = fittingEnd(marks, i, inPlace);
    if (m.longSteps) {
      for (; i < fit; ++i) codeStep<64>(out, base, marks + 2 * i);
    } else {
      for (; i < fit; ++i) codeStep<32>(out, base, marks + 2 * i);
    }
    for (;; ++i) {
      const ptrdiff_t from = marks[2 * i];
      const ptrdiff_t start = marks[2 * i + 1] - 1;
      const ptrdiff_t n = start - from;
      const ptrdiff_t r = marks[2 * i + 2] - start;
      if ((n > kFullLiteral) | (r > kMaxRepeat) | (start >= m.stop)) break;
      // Near the end the bytes come from the padded copy: m.tail[j - tailFrom] is base[j].
      codePair(out, from <= roomy ? base + from : m.tail + (from - m.tailFrom), static_cast<size_t>(n),
               static_cast<size_t>(r));
    }
    out_ = out;
    k = i;
  }

  // The first of the steps k, k + 1, ... that does not fit the pattern (a
  // literal run longer than 127, or a repeat run longer than 128) or whose
  // repeat run starts at or past `inPlace`; four at a time. The end marks
  // stop the scan.
  static ptrdiff_t fittingEnd(const uint16_t* marks, ptrdiff_t k, ptrdiff_t inPlace) {
    // Mark j + 1 less mark j: a literal run's length + 1 for even j, a
    // repeat run's length - 1 for odd j.
    const __m128i limits = _mm_setr_epi16(kFullLiteral + 1, kMaxRepeat - 1, kFullLiteral + 1, kMaxRepeat - 1,
                                          kFullLiteral + 1, kMaxRepeat - 1, kFullLiteral + 1, kMaxRepeat - 1);
    const __m128i last = _mm_set1_epi16(static_cast<int16_t>(inPlace));
    for (;; k += 4) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + 2 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + 2 * k + 1));
      const __m128i misfit =
          _mm_or_si128(_mm_cmpgt_epi16(_mm_sub_epi16(next, here), limits), _mm_cmpgt_epi16(here, last));
      const auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(misfit));
      if (lanes != 0) return k + std::countr_zero(lanes) / 4;
    }
  }

  // The step of the pattern at `step` (its three marks), read in place.
  template <size_t kPieces>
  static void codeStep(uint8_t*& out, const uint8_t* base, const uint16_t* step) {
    // Unsigned: the marks rise, and no widening of signed values.
    const size_t from = step[0];
    const size_t start = size_t{step[1]} - 1;
    codePair<kPieces>(out, base + from, start - from, size_t{step[2]} - start);
  }

  // The literal run of the n <= 127 bytes at `literal` (none when n is 0),
  // then the repeat run of the r <= 128 bytes after them. The bytes go in
  // 32-byte pieces, at least kPieces bytes and the first two of the repeat
  // run (at most 160), which `literal` must have: the second byte of the run
  // lands where the repeat run keeps its byte (the first, when there is no
  // literal run), so that it takes a count byte only.
  template <size_t kPieces = 32>
  static void codePair(uint8_t*& out, const uint8_t* literal, size_t n, size_t r) {
    out[0] = static_cast<uint8_t>(n - 1);  // written over when n is 0
    for (size_t j = 0; j < kPieces; j += 32) copy32(out + 1 + j, literal + j);
    if (n + 2 > kPieces) [[unlikely]] {
      for (size_t j = kPieces; j < n + 2; j += 32) copy32(out + 1 + j, literal + j);
    }
    out += n + (n != 0 ? 1 : 0);
    out[0] = static_cast<uint8_t>(257 - r);
    out += 2;
  }

  // Walks from p, where no literal run is open, to where the fast loop
  // takes over, and sets k to its step there; false at the end of the input.
  bool walkToFast(const uint8_t* p, ptrdiff_t& k) {
    const uint8_t* const base = masks_.base;
    for (;;) {
      p = walk(p);
      if (p >= end_) return false;
      if (p - masks_.base < masks_.stop) break;
      masks_.fill(p, end_);  // the window ends at the run of three
      if (masks_.fast) break;
    }
    RunMasks& m = masks_;
    if (m.base != base) k = 0;
    const ptrdiff_t resume = p - m.base;
    while (m.marks[2 * k + 1] <= resume) ++k;  // the step of the run of three at p
    m.marks[2 * k] = static_cast<uint16_t>(resume);  // with no literal run before it
    return true;
  }

  // The code run by run from p, where no literal run is open, to the end of
  // the input, or to a run of 3 to 56 copies right after a literal run of at
  // most 127 bytes in a window the fast loop takes (where the literal runs
  // stop at 128 bytes the walk goes on, as the fast loop would hand the next
  // one back at once); returns where it stopped.
  const uint8_t* walk(const uint8_t* p) {
    bool literalNext = false;  // a literal run opens at p (else p starts a run)
    bool shortLiteral = false;  // the run before p is a literal run the run at p ends
    while (p < end_) {
      if (p - masks_.base > masks_.stop) masks_.fill(p, end_);
      const ptrdiff_t i = p - masks_.base;
      if (!literalNext) {
        const int same = std::countr_zero(~masks_.pairsAt(i));  // copies of *p after it
        if (same > 0) {
          if (shortLiteral && masks_.fast && same >= 2 && same < kProbeBits) return p;
          shortLiteral = false;
          const uint8_t b = *p;
          const uint8_t* const next = same < kProbeBits ? p + same + 1 : runEnd(p, end_);
          ptrdiff_t r = next - p;
          out_ = fullRepeats(out_, b, r);
          p = next;
          if (r >= 2) {
            out_[0] = static_cast<uint8_t>(257 - r);
            out_[1] = b;
            out_ += 2;
            continue;
          }
          --p;  // the one copy left over opens a literal run
          literalNext = true;
          continue;
        }
      }
      // A literal run from p: t is the offset of the next run of three.
      ptrdiff_t t = 3 * kProbeBits;
      for (ptrdiff_t k = 0; k < 3 * kProbeBits; k += kProbeBits) {
        const uint64_t pairs = masks_.pairsAt(i + k);
        const uint64_t triples = pairs & (pairs >> 1) & ((uint64_t{1} << kProbeBits) - 1);
        if (triples != 0) {
          t = k + std::countr_zero(triples);
          break;
        }
      }
      t = std::min(t, end_ - p);
      ptrdiff_t n = t;
      literalNext = false;
      shortLiteral = t <= kFullLiteral;
      if (t > kFullLiteral) {
        // No run of three up to byte 127; a pair at 126 or 127 opens the next
        // literal run (a pair at 126 cannot follow one at 125 here).
        const uint64_t tail = masks_.pairsAt(i + 126);
        const bool pairAt126 = (tail & 1) != 0;
        const bool pairAt127 = (tail & 2) != 0;
        n = pairAt126 ? 126 : pairAt127 ? 127 : 128;
        literalNext = pairAt126 || pairAt127;
      }
      out_[0] = static_cast<uint8_t>(n - 1);
      copyRun(out_ + 1, p, n, limit_ - out_ - 1, end_ - p);
      out_ += n + 1;
      p += n;
    }
    return end_;
  }

  uint8_t* out_;
  uint8_t* const limit_;
  const uint8_t* const end_;
  RunMasks masks_;
};

#endif  // __SSE2__

}  // namespace

namespace run_length_detail {

#if defined(__SSE2__)

int32_t encodeSse2(uint8_t* destination, const uint8_t* source, int32_t count) {
  if (count <= 0) return 0;
  Sse2Coder coder(destination, source, count);
  return static_cast<int32_t>(coder.run() - destination);
}

#endif  // __SSE2__

// Each step takes the next byte with all its consecutive copies; short runs
// extend an open literal run, longer ones close it and become repeat runs.
// Stretches of single bytes are found eight at a time and copied into the
// literal runs whole.
int32_t encodeWords(uint8_t* destination, const uint8_t* source, int32_t count) {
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

}  // namespace run_length_detail

// Pass rasters are mostly blank: long runs at a block's ends are coded
// here, a word at a time, and the coder gets only what lies between. A run
// at the start is coded as it would be inside the coder, where no literal
// run is open yet: its repeat runs of 128 are written here and the coder
// starts at the last 1..128 copies. A run of three or more at the end closes
// whatever literal run is open before it, so the bytes before it are coded
// as an input of their own and the run after them.
int32_t runLengthEncode(uint8_t* destination, const uint8_t* source, int32_t count) {
  if (count <= 0) return 0;
  const uint8_t* in = source;
  const uint8_t* end = source + count;
  uint8_t* out = destination;
  const uint8_t* const lead = runEnd(in, end);
  if (lead == end) return static_cast<int32_t>(codeRun(out, *in, count) - destination);
  ptrdiff_t leading = lead - in;
  out = fullRepeats(out, *in, leading);
  in = lead - leading;
  const uint8_t* const tail = runStart(in, end);
  if (end - tail >= 3) end = tail;
#if defined(__SSE2__)
  out += run_length_detail::encodeSse2(out, in, static_cast<int32_t>(end - in));
#else
  out += run_length_detail::encodeWords(out, in, static_cast<int32_t>(end - in));
#endif
  if (end != source + count) out = codeRun(out, *end, source + count - end);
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
