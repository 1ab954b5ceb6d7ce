#include "raster/row_composer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "raster/bit_count.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define INKWEAVE_X86_KERNELS 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkweave {
namespace {

constexpr int kTopLevel = 8;  // levels 1 to 8 print; 0 and 9 to 15 never do

// The level-set bit a pixel value selects: bit v - 1 for levels 1 to 8.
constexpr uint8_t levelBit(uint32_t value) {
  return value >= 1 && value <= kTopLevel ? static_cast<uint8_t>(1u << (value - 1)) : uint8_t{0};
}

// Per stored byte, the level-set bit of each of its pixels, pixel i in byte
// i of the value (the order of a little-endian load of the lane).
template <int Bits>
constexpr std::array<uint64_t, 256> makePixelBitTable() {
  constexpr int ppb = 8 / Bits;
  std::array<uint64_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint64_t entry = 0;
    for (int i = 0; i < ppb; ++i) {
      const uint32_t value = (b >> (8 - Bits * (i + 1))) & ((1u << Bits) - 1);
      entry |= static_cast<uint64_t>(levelBit(value)) << (8 * i);
    }
    table[b] = entry;
  }
  return table;
}
constexpr auto kPixelBits2 = makePixelBitTable<2>();
constexpr auto kPixelBits4 = makePixelBitTable<4>();

inline uint64_t loadLe64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xFF) << (56 - 8 * i);
    word = swapped;
  }
  return word;
}

inline uint64_t loadBe64(const uint8_t* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
    word = ((word & 0x00000000FFFFFFFFULL) << 32) | (word >> 32);
    word = ((word & 0x0000FFFF0000FFFFULL) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFULL);
    word = ((word & 0x00FF00FF00FF00FFULL) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFULL);
  } else {
    std::memcpy(&word, p, sizeof word);
  }
  return word;
}

inline void storeBe64(uint8_t* p, uint64_t word) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
}

// One output byte from eight pixels: byte i of `hits` is not 0 when pixel i
// prints; pixel 0 goes to bit 7.
inline uint8_t gatherNonzeroBytes(uint64_t hits) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t high = (((hits & low7) + low7) | hits) & ~low7;  // bit 7 of each byte: byte not 0
  return static_cast<uint8_t>(((high >> 7) * 0x8040201008040201ULL) >> 56);
}

uint32_t laneStart(const StoredRow& row) { return row.maskOffset % static_cast<uint32_t>(kRandomTableSize); }

// One output byte of a multi-bit row at the row's ends: stored bytes t0 to
// t0 + Bits - 1, those outside the row taken as 0, by the word rule of
// multiBitWords. Before the row (t0 < 0) the sets are those of its first
// pixels moved up to their places, so that nothing before the lane is read.
template <int Bits>
uint8_t partialOutputByte(const StoredRow& row, const uint8_t* sets, int32_t t0) {
  constexpr int ppb = 8 / Bits;
  const auto& table = Bits == 2 ? kPixelBits2 : kPixelBits4;
  uint64_t pixelBits = 0;
  for (int w = 0; w < Bits; ++w) {
    const int32_t t = t0 + w;
    if (t >= 0 && t < row.byteCount) pixelBits |= table[row.bytes[t]] << (8 * ppb * w);
  }
  const uint64_t lane = t0 >= 0 ? loadLe64(sets + ppb * t0) : loadLe64(sets) << (8 * ppb * -t0);
  return gatherNonzeroBytes(lane & pixelBits);
}

// The output bytes [from, to) of a multi-bit row, one at a time with
// 64-bit words: the level-set bits of eight pixels ANDed with the lane's
// sets at their positions.
template <int Bits>
void multiBitWords(const StoredRow& row, const uint8_t* sets, int32_t lead, int32_t from, int32_t to, uint8_t* out) {
  constexpr int ppb = 8 / Bits;
  const auto& table = Bits == 2 ? kPixelBits2 : kPixelBits4;
  for (int32_t j = from; j < to; ++j) {
    const int32_t t0 = Bits * j - lead;
    uint64_t pixelBits = 0;
    for (int w = 0; w < Bits; ++w) pixelBits |= table[row.bytes[t0 + w]] << (8 * ppb * w);
    out[j] = gatherNonzeroBytes(loadLe64(sets + ppb * t0) & pixelBits);
  }
}

// Where the whole output bytes of a multi-bit row lie: output bytes [from,
// to) have all their stored bytes inside the row.
struct WholeBytes {
  int32_t lead;   // stored bytes of the first output byte before the row
  int32_t count;  // output bytes of the row
  int32_t from;
  int32_t to;
};

template <int Bits>
WholeBytes wholeBytesOf(const StoredRow& row) {
  WholeBytes w{};
  w.lead = row.firstByte % Bits;
  w.count = (row.firstByte + row.byteCount - 1) / Bits - row.firstByte / Bits + 1;
  w.from = w.lead == 0 ? 0 : 1;
  w.to = (w.lead + row.byteCount) / Bits;
  if (w.to < w.from) w.to = w.from;
  return w;
}

template <int Bits>
void partialEnds(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, uint8_t* out) {
  if (w.from == 1) out[0] = partialOutputByte<Bits>(row, sets, -w.lead);
  for (int32_t j = w.to; j < w.count; ++j) out[j] = partialOutputByte<Bits>(row, sets, Bits * j - w.lead);
}

// Whole output bytes from j on, as many steps of an instruction set make
// them; returns the first one left.
using WholeSteps = int32_t (*)(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, int32_t j,
                               uint8_t* out);

int32_t noSteps(const StoredRow&, const uint8_t*, const WholeBytes&, int32_t j, uint8_t*) { return j; }

// A multi-bit kernel: the steps, then whole bytes a word at a time, then
// the partial bytes at the ends.
template <int Bits, WholeSteps Steps>
int32_t multiBitKernel(const StoredRow& row, const PassMaskLane* lane, uint8_t* out) {
  const uint8_t* sets = lane->levelSets + laneStart(row);
  const WholeBytes w = wholeBytesOf<Bits>(row);
  const int32_t j = Steps(row, sets, w, w.from, out);
  multiBitWords<Bits>(row, sets, w.lead, j, w.to, out);
  partialEnds<Bits>(row, sets, w, out);
  return w.count;
}

int32_t oneBitPortable(const StoredRow& row, const PassMaskLane* lane, uint8_t* out) {
  const int32_t count = row.byteCount;
  if (lane == nullptr) {
    std::memcpy(out, row.bytes, static_cast<size_t>(count));
    return count;
  }
  const uint32_t start = laneStart(row);
  const uint8_t* hits = lane->hitBits + start / 8;
  const uint32_t shift = start % 8;
  int32_t t = 0;
  for (; t + 8 <= count; t += 8) {
    uint64_t window = loadBe64(hits + t);
    if (shift != 0) window = (window << shift) | (static_cast<uint64_t>(hits[t + 8]) >> (8 - shift));
    storeBe64(out + t, loadBe64(row.bytes + t) & window);
  }
  for (; t < count; ++t) {
    uint32_t window = static_cast<uint32_t>(hits[t]) << shift;
    if (shift != 0) window |= static_cast<uint32_t>(hits[t + 1]) >> (8 - shift);
    out[t] = static_cast<uint8_t>(row.bytes[t] & window);
  }
  return count;
}

// Counts bytes[0 .. count) block by block: the blocks the bytes fill whole
// with kWhole (the 20 bytes of one), the ones at the ends with kCount;
// bytes[0] is output byte `first`.
template <int32_t (*kCount)(const uint8_t*, int32_t), int32_t (*kWhole)(const uint8_t*)>
[[gnu::always_inline]] inline int32_t countByBlock(const uint8_t* bytes, int32_t count, int32_t first, int32_t* dots) {
  int32_t blocks = 0;
  int32_t j = 0;
  const int32_t lead = std::min(count, (kDotBlockBytes - first % kDotBlockBytes) % kDotBlockBytes);
  if (lead > 0) {
    dots[blocks++] = kCount(bytes, lead);
    j = lead;
  }
  for (; j + kDotBlockBytes <= count; j += kDotBlockBytes) dots[blocks++] = kWhole(bytes + j);
  if (j < count) dots[blocks++] = kCount(bytes + j, count - j);
  return blocks;
}

// The three words of a whole block.
struct BlockWords {
  uint64_t first;
  uint64_t second;
  uint32_t last;
};
static_assert(kDotBlockBytes == 20, "a block is two words and a half");
inline BlockWords wordsOfBlock(const uint8_t* bytes) {
  BlockWords words;
  std::memcpy(&words.first, bytes, sizeof words.first);
  std::memcpy(&words.second, bytes + 8, sizeof words.second);
  std::memcpy(&words.last, bytes + 16, sizeof words.last);
  return words;
}

// The set bits of a whole block, each word counted by kWordBits (always
// inline, as setBitsOfBytes).
template <int32_t (*kWordBits)(uint64_t)>
[[gnu::always_inline]] inline int32_t blockBits(const uint8_t* bytes) {
  const BlockWords words = wordsOfBlock(bytes);
  return kWordBits(words.first) + kWordBits(words.second) + kWordBits(words.last);
}

int32_t wholeBlockBits(const uint8_t* bytes) { return blockBits<setBitsOf>(bytes); }

// A row's bytes: at most 8 x 6144 bits.
int32_t countBits(const uint8_t* bytes, int32_t count) { return static_cast<int32_t>(setBitsOfBytes(bytes, count)); }

void interleavePortable(const uint8_t* const* lines, int32_t lowUnit, int32_t highUnit, uint8_t* to, int32_t stride) {
  for (int32_t unit = lowUnit; unit < highUnit; ++unit, to += stride)
    for (int j = 0; j < kInterleavedRows; ++j) std::memcpy(to + 2 * j, lines[j] + 2 * unit, 2);
}

int32_t countBitsPortable(const uint8_t* bytes, int32_t count, int32_t first, int32_t* dots) {
  return countByBlock<countBits, wholeBlockBits>(bytes, count, first, dots);
}

constexpr RowKernels kPortable = {oneBitPortable, multiBitKernel<2, noSteps>, multiBitKernel<4, noSteps>,
                                  interleavePortable, doubleWidthPortable, countBitsPortable, "portable"};

#ifdef INKWEAVE_X86_KERNELS

// SSSE3: sixteen pixels a step. Each pixel's level-set bit comes from one
// shuffle of a 16-entry table; ANDed with the lane's sets it is compared
// with 0 and the comparison's byte masks become bits. The pixels and the
// sets are taken in reverse order within each eight, so that the bit of
// pixel 0 of each output byte lands in bit 7.

// On 32-bit x86 the caller's stack may be aligned to 4 bytes only; the SIMD
// kernels align their own.
#if defined(__i386__)
#define INKWEAVE_SSSE3 __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define INKWEAVE_SSSE3 __attribute__((target("ssse3")))
#endif

INKWEAVE_SSSE3 inline __m128i reverseEights() {
  return _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
}

INKWEAVE_SSSE3 inline __m128i levelBitTable() {
  return _mm_setr_epi8(0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0);
}

// Output bits of sixteen pixels whose level-set bits are `pixelBits` (in
// reversed eights), with the sets of their positions from `sets`.
INKWEAVE_SSSE3 inline uint32_t printedBits16(__m128i pixelBits, const uint8_t* sets) {
  const __m128i lane = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sets)), reverseEights());
  const __m128i blank = _mm_cmpeq_epi8(_mm_and_si128(lane, pixelBits), _mm_setzero_si128());
  return ~static_cast<uint32_t>(_mm_movemask_epi8(blank)) & 0xFFFFu;
}

INKWEAVE_SSSE3 inline void storeTwo(uint8_t* out, uint32_t bits) {
  out[0] = static_cast<uint8_t>(bits);
  out[1] = static_cast<uint8_t>(bits >> 8);
}

// Stored bytes in reverse order within each four: with the low pixel of
// each byte first they are the pixels in reverse order within each eight.
INKWEAVE_SSSE3 inline __m128i reverseFours() {
  return _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

// By nibble (two two-bit pixels): the level-set bit of its first pixel and
// of its second.
INKWEAVE_SSSE3 inline __m128i firstOfPair() {
  return _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4);
}
INKWEAVE_SSSE3 inline __m128i secondOfPair() { return _mm_setr_epi8(0, 1, 2, 4, 0, 1, 2, 4, 0, 1, 2, 4, 0, 1, 2, 4); }

// Stored bytes swapped in pairs: with the low nibble first, the nibbles of
// two-bit pixels are in reverse order within each four (each eight pixels).
INKWEAVE_SSSE3 inline __m128i swapPairs() {
  return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}

// Whole output bytes j, j + 1, ... of a four-bit row, four a step while they
// last; returns the first one left.
INKWEAVE_SSSE3 int32_t fourBitSteps(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, int32_t j,
                                           uint8_t* out) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i table = levelBitTable();
  for (; j + 4 <= w.to; j += 4) {
    const int32_t t0 = 4 * j - w.lead;
    const __m128i stored = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.bytes + t0)),
                                            reverseFours());
    const __m128i high = _mm_and_si128(_mm_srli_epi16(stored, 4), nibble);
    const __m128i low = _mm_and_si128(stored, nibble);
    const __m128i first = _mm_shuffle_epi8(table, _mm_unpacklo_epi8(low, high));
    const __m128i second = _mm_shuffle_epi8(table, _mm_unpackhi_epi8(low, high));
    storeTwo(out + j, printedBits16(first, sets + 2 * t0));
    storeTwo(out + j + 2, printedBits16(second, sets + 2 * t0 + 16));
  }
  return j;
}

// The same for a two-bit row.
INKWEAVE_SSSE3 int32_t twoBitSteps(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, int32_t j,
                                          uint8_t* out) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (; j + 4 <= w.to; j += 4) {
    const int32_t t0 = 2 * j - w.lead;
    const __m128i stored =
        _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.bytes + t0)), swapPairs());
    const __m128i high = _mm_and_si128(_mm_srli_epi16(stored, 4), nibble);
    const __m128i low = _mm_and_si128(stored, nibble);
    const __m128i pairs = _mm_unpacklo_epi8(low, high);  // nibbles, reversed within fours
    const __m128i a = _mm_shuffle_epi8(firstOfPair(), pairs);
    const __m128i b = _mm_shuffle_epi8(secondOfPair(), pairs);
    storeTwo(out + j, printedBits16(_mm_unpacklo_epi8(b, a), sets + 4 * t0));
    storeTwo(out + j + 2, printedBits16(_mm_unpackhi_epi8(b, a), sets + 4 * t0 + 16));
  }
  return j;
}

// A one-bit row through the hit bits, sixteen bytes a step: each byte of
// the window is the hit byte at its place shifted left by the lane's bit
// offset, filled from the next one.
INKWEAVE_SSSE3 int32_t oneBitSse2(const StoredRow& row, const PassMaskLane* lane, uint8_t* out) {
  if (lane == nullptr) return oneBitPortable(row, lane, out);
  const int32_t count = row.byteCount;
  const uint32_t start = laneStart(row);
  const uint8_t* hits = lane->hitBits + start / 8;
  const int shift = static_cast<int>(start % 8);
  const __m128i left = _mm_cvtsi32_si128(shift);
  const __m128i right = _mm_cvtsi32_si128(8 - shift);
  const __m128i keepHigh = _mm_set1_epi8(static_cast<char>((0xFF << shift) & 0xFF));
  const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFF >> (8 - shift)));
  int32_t t = 0;
  for (; t + 16 <= count; t += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + t));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + t + 1));
    const __m128i window = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(here, left), keepHigh),
                                        _mm_and_si128(_mm_srl_epi16(next, right), keepLow));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.bytes + t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_and_si128(bytes, window));
  }
  for (; t < count; ++t) {
    uint32_t window = static_cast<uint32_t>(hits[t]) << shift;
    if (shift != 0) window |= static_cast<uint32_t>(hits[t + 1]) >> (8 - shift);
    out[t] = static_cast<uint8_t>(row.bytes[t] & window);
  }
  return count;
}

// Eight units at a time: the eight rows' 16 bytes of them, transposed as an
// 8 x 8 matrix of two-byte entries.
INKWEAVE_SSSE3 void interleaveSse2(const uint8_t* const* lines, int32_t lowUnit, int32_t highUnit, uint8_t* to,
                                   int32_t stride) {
  int32_t unit = lowUnit;
  for (; unit + 8 <= highUnit; unit += 8, to += 8 * stride) {
    __m128i r[kInterleavedRows];
    for (int j = 0; j < kInterleavedRows; ++j)
      r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[j] + 2 * unit));
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i units[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                              _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                              _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int k = 0; k < 8; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k * stride), units[k]);
  }
  interleavePortable(lines, unit, highUnit, to, stride);
}

constexpr RowKernels kSsse3 = {oneBitSse2, multiBitKernel<2, twoBitSteps>, multiBitKernel<4, fourBitSteps>,
                               interleaveSse2, doubleWidthSsse3, countBitsPortable, "ssse3"};

// The processor's features as the compiler's runtime found them at start-up.
bool hasSsse3() {
  return __builtin_cpu_supports("ssse3") != 0;
}

#if !defined(_WIN32)
// AVX2: the SSSE3 steps twice over, one in each 128-bit half: the low half
// takes the first eight or sixteen stored bytes of a step, the high half the
// next. Not on Windows, whose compilers do not align the stack for 32-byte
// values.
#define INKWEAVE_AVX2 __attribute__((target("avx2")))

INKWEAVE_AVX2 inline __m256i bothHalves(__m128i value) { return _mm256_broadcastsi128_si256(value); }

// Clears the upper halves of the vector registers before the SSE steps that
// finish a row: SSE instructions after 256-bit ones that left them set run
// markedly slower (the remainders cost a tenth of a two-bit page without
// this). The compiler adds it before returns, not before the tail calls.
INKWEAVE_AVX2 inline void leaveAvx() { _mm256_zeroupper(); }

// Output bits of 32 pixels in a row, whose sets start at `sets`: output
// byte k of them in byte k.
INKWEAVE_AVX2 inline uint32_t printedBitsRun32(__m256i pixelBits, const uint8_t* sets) {
  const __m256i lane = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sets)),
                                           bothHalves(reverseEights()));
  const __m256i blank = _mm256_cmpeq_epi8(_mm256_and_si256(lane, pixelBits), _mm256_setzero_si256());
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(blank));
}

// Eight output bytes from the bits of pixels 0-15 and 32-47 (`low`) and of
// 16-31 and 48-63 (`high`), as the in-lane unpacks leave them: the halves
// put in pixel order first, so that each half of the step takes its sets in
// one load and gives four output bytes in one store.
INKWEAVE_AVX2 inline void printEight(uint8_t* out, __m256i low, __m256i high, const uint8_t* sets) {
  const uint32_t first = printedBitsRun32(_mm256_permute2x128_si256(low, high, 0x20), sets);
  const uint32_t second = printedBitsRun32(_mm256_permute2x128_si256(low, high, 0x31), sets + 32);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + 4, &second, sizeof second);
}

INKWEAVE_AVX2 int32_t fourBitStepsAvx2(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, int32_t j,
                                       uint8_t* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i table = bothHalves(levelBitTable());
  const __m256i reverse = bothHalves(reverseFours());
  for (; j + 8 <= w.to; j += 8) {
    const int32_t t0 = 4 * j - w.lead;
    const __m256i stored =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.bytes + t0)), reverse);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(stored, 4), nibble);
    const __m256i low = _mm256_and_si256(stored, nibble);
    const __m256i first = _mm256_shuffle_epi8(table, _mm256_unpacklo_epi8(low, high));
    const __m256i second = _mm256_shuffle_epi8(table, _mm256_unpackhi_epi8(low, high));
    printEight(out + j, first, second, sets + 2 * t0);
  }
  leaveAvx();
  return fourBitSteps(row, sets, w, j, out);
}

INKWEAVE_AVX2 int32_t twoBitStepsAvx2(const StoredRow& row, const uint8_t* sets, const WholeBytes& w, int32_t j,
                                      uint8_t* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i firstOf = bothHalves(firstOfPair());
  const __m256i secondOf = bothHalves(secondOfPair());
  const __m256i swap = bothHalves(swapPairs());
  for (; j + 8 <= w.to; j += 8) {
    const int32_t t0 = 2 * j - w.lead;
    const __m256i eights = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.bytes + t0))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.bytes + t0 + 8)), 1);
    const __m256i stored = _mm256_shuffle_epi8(eights, swap);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(stored, 4), nibble);
    const __m256i low = _mm256_and_si256(stored, nibble);
    const __m256i pairs = _mm256_unpacklo_epi8(low, high);
    const __m256i a = _mm256_shuffle_epi8(firstOf, pairs);
    const __m256i b = _mm256_shuffle_epi8(secondOf, pairs);
    printEight(out + j, _mm256_unpacklo_epi8(b, a), _mm256_unpackhi_epi8(b, a), sets + 4 * t0);
  }
  leaveAvx();
  return twoBitSteps(row, sets, w, j, out);
}

// The processors with AVX2 have the population count instruction as well
// (checked with it).
__attribute__((target("popcnt"))) inline int32_t popcntOf(uint64_t word) { return __builtin_popcountll(word); }

// A row's bytes: at most 8 x 6144 bits.
__attribute__((target("popcnt"))) int32_t popcntBits(const uint8_t* bytes, int32_t count) {
  return static_cast<int32_t>(setBitsOfBytes<popcntOf>(bytes, count));
}

__attribute__((target("popcnt"))) int32_t wholeBlockPopcnt(const uint8_t* bytes) { return blockBits<popcntOf>(bytes); }

__attribute__((target("popcnt"))) int32_t countBitsPopcnt(const uint8_t* bytes, int32_t count, int32_t first,
                                                          int32_t* dots) {
  return countByBlock<popcntBits, wholeBlockPopcnt>(bytes, count, first, dots);
}

// Sixteen units at a time: the 8 x 8 transpose of interleaveSse2 in both
// halves of the registers, units u to u + 7 in the low ones and u + 8 to
// u + 15 in the high ones.
INKWEAVE_AVX2 void interleaveAvx2(const uint8_t* const* lines, int32_t lowUnit, int32_t highUnit, uint8_t* to,
                                  int32_t stride) {
  int32_t unit = lowUnit;
  for (; unit + 16 <= highUnit; unit += 16, to += 16 * stride) {
    __m256i r[kInterleavedRows];
    for (int j = 0; j < kInterleavedRows; ++j)
      r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines[j] + 2 * unit));
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
    const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
    const __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
    const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
    const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
    const __m256i units[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                              _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                              _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                              _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
    for (int k = 0; k < 8; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k * stride), _mm256_castsi256_si128(units[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (k + 8) * stride), _mm256_extracti128_si256(units[k], 1));
    }
  }
  leaveAvx();
  interleaveSse2(lines, unit, highUnit, to, stride);
}

constexpr RowKernels kAvx2 = {oneBitSse2, multiBitKernel<2, twoBitStepsAvx2>, multiBitKernel<4, fourBitStepsAvx2>,
                              interleaveAvx2, doubleWidthSsse3, countBitsPopcnt, "avx2"};

bool hasAvx2() {
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}
#endif

#endif

}  // namespace

void prepareLevelSets(PassMaskLane& lane, const PassMaskArrays& arrays) {
  uint8_t setOf[kRandomValues];
  for (int m = 0; m < kRandomValues; ++m) {
    uint32_t set = 0;
    for (int v = 1; v <= kTopLevel; ++v) set |= static_cast<uint32_t>(arrays.level[v][m] != 0) << (v - 1);
    setOf[m] = static_cast<uint8_t>(set);
  }
  if (lane.levelSetsFilled && std::memcmp(setOf, lane.setOfRandom, sizeof setOf) == 0) return;
  std::memcpy(lane.setOfRandom, setOf, sizeof setOf);
  // Position j takes the random value of table entry j mod the table size:
  // the positions past the table repeat those from the start.
  for (int32_t j = 0; j < kRandomTableSize; ++j) lane.levelSets[j] = setOf[randomTable[static_cast<size_t>(j)]];
  for (int32_t j = kRandomTableSize; j < kLanePositions; j += kRandomTableSize) {
    const int32_t n = std::min(kRandomTableSize, kLanePositions - j);
    std::memcpy(lane.levelSets + j, lane.levelSets, static_cast<size_t>(n));
  }
  lane.levelSetsFilled = true;
}

namespace {

#if defined(__SSE2__)
// Each byte's bits in reverse order.
constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7 - i);
    table[v] = static_cast<uint8_t>(r);
  }
  return table;
}();

// The hit bits of the table's positions for a pass count of 2 or more,
// sixteen positions a step: a random value r prints where r mod passCount
// equals passIndex. The quotient comes from one 16-bit multiply, (r x
// ceil(65536 / passCount)) >> 16, which is exact for every r below 240
// (the error it adds stays under 240 / 65536, less than the room a
// quotient's fraction leaves below the next whole number).
void packHitBits(uint8_t* bits, OneBitPass pass) {
  static_assert(kRandomTableSize % 16 == 0, "whole steps");
  const auto d = static_cast<uint32_t>(pass.passCount);
  const __m128i magic = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>((65536u + d - 1) / d)));
  const __m128i divisor = _mm_set1_epi16(pass.passCount);
  const __m128i index = _mm_set1_epi16(pass.passIndex);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t j = 0; j < kRandomTableSize; j += 16) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(randomTable.data() + j));
    const __m128i low = _mm_unpacklo_epi8(values, zero);
    const __m128i high = _mm_unpackhi_epi8(values, zero);
    const __m128i lowRest = _mm_sub_epi16(low, _mm_mullo_epi16(_mm_mulhi_epu16(low, magic), divisor));
    const __m128i highRest = _mm_sub_epi16(high, _mm_mullo_epi16(_mm_mulhi_epu16(high, magic), divisor));
    const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(lowRest, index), _mm_cmpeq_epi16(highRest, index));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
    // Position j + i is bit i of the mask and goes to bit 7 - i.
    bits[j / 8] = kReversedBits[mask & 0xFFu];
    bits[j / 8 + 1] = kReversedBits[mask >> 8];
  }
}
#endif

}  // namespace

void prepareHitBits(PassMaskLane& lane, OneBitPass pass) {
  if (lane.hitBitsFilled) return;
  // Eight positions a byte, the first in bit 7; the bytes past the last
  // position stay 0.
  static_assert(kLanePositions % 8 == 0, "whole bytes of positions");
  // The table's positions fill whole bytes, so the bytes past them repeat
  // those from the start.
  static_assert(kRandomTableSize % 8 == 0, "the table ends on a byte");
  std::memset(lane.hitBits, 0, sizeof lane.hitBits);
#if defined(__SSE2__)
  if (pass.passCount >= 2) {
    packHitBits(lane.hitBits, pass);
  } else
#endif
  {
    // The rule for a set pixel with each random value, asked of maskBits1 itself.
    uint8_t hitOf[kRandomValues];
    for (int m = 0; m < kRandomValues; ++m) {
      const uint8_t values[8] = {static_cast<uint8_t>(m)};
      int32_t count = 0;
      hitOf[m] = static_cast<uint8_t>(maskBits1(values, 0x80, pass.passCount, pass.passIndex, count) >> 7);
    }
    for (int32_t j = 0; j < kRandomTableSize; j += 8) {
      uint32_t byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | hitOf[randomTable[static_cast<size_t>(j + i)]];
      lane.hitBits[j / 8] = static_cast<uint8_t>(byte);
    }
  }
  constexpr int32_t kTableBytes = kRandomTableSize / 8;
  for (int32_t b = kTableBytes; b < kLanePositions / 8; b += kTableBytes) {
    const int32_t n = std::min(kTableBytes, kLanePositions / 8 - b);
    std::memcpy(lane.hitBits + b, lane.hitBits, static_cast<size_t>(n));
  }
  lane.hitBitsFilled = true;
}

const RowKernels& portableRowKernels() { return kPortable; }

const RowKernels* ssse3RowKernels() {
#ifdef INKWEAVE_X86_KERNELS
  if (hasSsse3()) return &kSsse3;
#endif
  return nullptr;
}

const RowKernels* avx2RowKernels() {
#if defined(INKWEAVE_X86_KERNELS) && !defined(_WIN32)
  if (hasAvx2()) return &kAvx2;
#endif
  return nullptr;
}

const RowKernels& bestRowKernels() {
  if (const RowKernels* fastest = avx2RowKernels()) return *fastest;
  if (const RowKernels* fast = ssse3RowKernels()) return *fast;
  return kPortable;
}

}  // namespace inkweave
