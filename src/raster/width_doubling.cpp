#include "raster/width_doubling.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define INKWEAVE_X86_DOUBLING 1
#include <immintrin.h>
#endif

namespace inkweave {
namespace {

// Every 4-bit value with each bit doubled.
constexpr std::array<uint8_t, 16> makeNibbleDoubleTable() {
  std::array<uint8_t, 16> table{};
  for (int n = 0; n < 16; ++n) {
    int doubled = 0;
    for (int i = 0; i < 4; ++i)
      if ((n >> i) & 1) doubled |= 3 << (2 * i);
    table[static_cast<size_t>(n)] = static_cast<uint8_t>(doubled);
  }
  return table;
}
constexpr std::array<uint8_t, 16> nibbleDoubleTable = makeNibbleDoubleTable();

// Every 8-bit value with each bit doubled, high byte first in memory.
constexpr std::array<std::array<uint8_t, 2>, 256> makeByteDoubleTable() {
  std::array<std::array<uint8_t, 2>, 256> table{};
  for (size_t b = 0; b < 256; ++b) table[b] = {nibbleDoubleTable[b >> 4], nibbleDoubleTable[b & 0x0F]};
  return table;
}
constexpr auto byteDoubleTable = makeByteDoubleTable();

}  // namespace

void doubleWidthPortable(const uint8_t* from, int32_t count, uint8_t* to) {
  for (int32_t i = 0; i < count; ++i) std::memcpy(to + 2 * i, byteDoubleTable[from[i]].data(), 2);
}

#ifdef INKWEAVE_X86_DOUBLING
// On 32-bit x86 the caller's stack may be aligned to 4 bytes only.
#if defined(__i386__)
#define INKWEAVE_DOUBLING_SSSE3 __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define INKWEAVE_DOUBLING_SSSE3 __attribute__((target("ssse3")))
#endif

// The nibbles of sixteen bytes looked up in the doubled-nibble table, high
// and low interleaved: two output bytes per input byte, in order.
INKWEAVE_DOUBLING_SSSE3 void doubleWidthSsse3(const uint8_t* from, int32_t count, uint8_t* to) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbleDoubleTable.data()));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(bytes, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), _mm_unpackhi_epi8(high, low));
  }
  doubleWidthPortable(from + i, count - i, to + 2 * i);
}
#else
void doubleWidthSsse3(const uint8_t* from, int32_t count, uint8_t* to) { doubleWidthPortable(from, count, to); }
#endif

}  // namespace inkweave
