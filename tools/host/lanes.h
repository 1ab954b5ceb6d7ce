// Four 32-bit integer lanes in one vector, through the vector extensions of
// GCC and Clang (which both take them without a warning, -Wpedantic
// included): on x86-64 they are SSE2 registers, elsewhere whatever the
// target has, or scalar code. The halftoner diffuses up to four planes as the
// lanes of one vector, and a single plane as a plain integer; the functions
// here let one template serve both.
//
// Arithmetic on a vector is lane by lane with the element type's rules: >>
// of signed lanes is arithmetic, comparisons give -1 (all bits) in the lanes
// where they hold and 0 elsewhere, and a scalar operand stands for itself in
// every lane. In memory the lanes lie as an array does, lane 0 first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inkweave::host {

typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t LaneBits __attribute__((vector_size(16)));

inline constexpr int32_t kLaneCount = 4;

// The same bits as the other type.
inline LaneBits bitsOf(Lanes lanes) { return std::bit_cast<LaneBits>(lanes); }
inline Lanes lanesOf(LaneBits bits) { return std::bit_cast<Lanes>(bits); }
inline uint32_t bitsOf(int32_t value) { return static_cast<uint32_t>(value); }
inline int32_t lanesOf(uint32_t bits) { return static_cast<int32_t>(bits); }

// `bits` where a > b, 0 elsewhere, by the mask of the comparison.
inline LaneBits ifAbove(Lanes a, Lanes b, LaneBits bits) { return bitsOf(a > b) & bits; }
inline uint32_t ifAbove(int32_t a, int32_t b, uint32_t bits) { return bits & (0u - static_cast<uint32_t>(a > b)); }

// Lane `lane` of a vector; a plain integer is its only lane.
inline uint32_t laneOf(LaneBits bits, int32_t lane) { return bits[lane]; }
inline uint32_t laneOf(uint32_t bits, int32_t) { return bits; }
inline void setLane(Lanes& lanes, int32_t lane, int32_t value) { lanes[lane] = value; }
inline void setLane(int32_t& lanes, int32_t, int32_t value) { lanes = value; }
inline void setLane(LaneBits& bits, int32_t lane, uint32_t value) { bits[lane] = value; }
inline void setLane(uint32_t& bits, int32_t, uint32_t value) { bits = value; }

// Whether every lane of the two is the same.
inline bool sameLanes(Lanes a, Lanes b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool sameLanes(int32_t a, int32_t b) { return a == b; }

// A vector from the integers at `from`, and into those at `to`.
template <typename V, typename T>
inline V loadLanes(const T* from) {
  V lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}
template <typename V, typename T>
inline void storeLanes(T* to, V lanes) {
  std::memcpy(to, &lanes, sizeof lanes);
}

// Separation of `width` RGB pixels into four lanes a pixel: value[4x] to
// value[4x + 3] get 16 x the cyan, magenta, yellow and black ink of pixel x
// in the lanes where `used` is -1, 0 in the others. Cyan, magenta and yellow
// are the complements of red, green and blue; with greyToBlack their common
// part goes to black, else black is 0. One pixel at a time:
void separateLanes(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, int32_t* value);
// The same with the processor's byte shuffles, 16 pixels at a time; false,
// with nothing done, where the processor or the build has none.
bool separateLanesWide(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, int32_t* value);
// The same as bytes (the inks not times 16), four a pixel, pixel x's from
// steps[stride * x].
void separateBytes(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, uint8_t* steps,
                   ptrdiff_t stride);
bool separateBytesWide(const uint8_t* rgb, int32_t width, bool greyToBlack, const int32_t* used, uint8_t* steps,
                       ptrdiff_t stride);
// Black alone: 16 x (255 - luminance) of `width` pixels, pixel x's at
// steps[stride * x]; with the byte shuffles 16 pixels at a time, false where
// there are none.
void separateLuminance(const uint8_t* rgb, int32_t width, int16_t* steps, ptrdiff_t stride);
bool separateLuminanceWide(const uint8_t* rgb, int32_t width, int16_t* steps, ptrdiff_t stride);

}  // namespace inkweave::host
