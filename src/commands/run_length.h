// The run-length code of the raster data: literal runs (count byte 0..127,
// then count + 1 bytes) and repeat runs (count byte 0x81..0xFF, then one byte
// standing for 257 - count copies). The byte 0x80 is never a count byte.
#pragma once

#include <cstdint>

namespace inkweave {

// Codes `count` bytes of `source` into `destination`; returns the bytes
// written, never more than 2 x count. Allocates nothing.
int32_t runLengthEncode(uint8_t* destination, const uint8_t* source, int32_t count);

// The codings behind runLengthEncode, equal byte for byte: the portable one,
// which walks the runs eight bytes at a time, and where SSE2 is there the one
// runLengthEncode uses, which finds the runs with 16-byte compares. Both are
// named here so that the tests hold each to the same code.
namespace run_length_detail {
int32_t encodeWords(uint8_t* destination, const uint8_t* source, int32_t count);
#if defined(__SSE2__)
int32_t encodeSse2(uint8_t* destination, const uint8_t* source, int32_t count);
#endif
}  // namespace run_length_detail

// Dot columns of a 128-column block left after dropping its wholly zero
// 16-column units from the right end: 128, 112, ... 16, or 0 when all zero.
int32_t trimmedColumns(const uint8_t* block, int32_t rowsPerParity);

}  // namespace inkweave
