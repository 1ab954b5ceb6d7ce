// The byte format fuzz_line_calls reads, shared with the corpus generator.
// An input is a list of operations: one op byte (taken modulo kOpCount), then
// its operands. Every operand is a byte or a little-endian 16-bit word; bytes
// past the end of the input read as 0, so any input is a whole job.
//
//   Line          number-kind [word | byte], flags, entry mask,
//                 per entry in the mask: width-kind [word], skip-kinds
//                 [word] [word], fill [seed | length bytes...]
//   LineBurst     count, width word, density, seed, step, entry mask, flags
//   Flush, Complete, FormFeed, InitPage   (no operands)
//   InitJob       model-kind [word]
//   Settings      media, quality, paper, flags [6 words when flags & 8]
//   CommandList   count, flags [loop target], per block: type-kind [word],
//                 content-kind, operands of the content
//   FailAllocation  word (allocations from now), flags (kFailAll, kFailInEveryCall)
//   ClearFailure, Reopen, NullHandle  (no operands)
//   NullRecord    kind
//   Unused        two words
#pragma once

#include <cstdint>

namespace inkweave::fuzz {

enum JobOp : uint8_t {
  kOpLine,
  kOpLineBurst,
  kOpFlush,
  kOpComplete,
  kOpFormFeed,
  kOpInitPage,
  kOpInitJob,
  kOpSettings,
  kOpCommandList,
  kOpFailAllocation,
  kOpClearFailure,
  kOpNullRecord,
  kOpReopen,
  kOpUnused,
  kOpNullHandle,
  kOpCount
};

// Flags of kOpFailAllocation: every allocation from the chosen one on fails;
// the chosen one is counted within each call from now on (word % 64: 0 is the
// first allocation of every call) rather than from now.
inline constexpr uint8_t kFailAll = 1;
inline constexpr uint8_t kFailInEveryCall = 2;

// Line flags.
inline constexpr uint8_t kLineShortRecord = 1;  // a record of the mode's entries only
inline constexpr uint8_t kLineNoComplete = 2;   // leave the delivery uncompleted

// Line number kinds (first operand of kOpLine): below kNumberBack the number
// steps on by kind % 5 (0 repeats it); then back by a byte, absolute from a
// word, or one of kExtremeLineNumbers.
inline constexpr uint8_t kNumberBack = 200;
inline constexpr uint8_t kNumberAbsolute = 220;
inline constexpr uint8_t kNumberExtreme = 240;
inline constexpr int32_t kExtremeLineNumbers[] = {
    -1, INT32_MIN, INT32_MAX, 1048575, 1048576, 524287, 524288, 0, -2, 65535, 32767, 32768, 1000000, 6000, 12000, 3000};

// Width kinds: below kWidthRaw the width is kind * 4 + kind % 4; then a raw
// word, or one of kExtremeWidths.
inline constexpr uint8_t kWidthRaw = 192;
inline constexpr uint8_t kWidthExtreme = 224;
inline constexpr int16_t kExtremeWidths[] = {0,    1,     6143, 6144,  3071, 3072, 32767, -1,
                                             -32768, 12288, 6142, 3070, 16,   8,    2,     7};

// Skip kinds, one nibble each (low: left skip, high: right skip): 0-9 the
// value itself, then -1, a raw word, the width, the width + 1, 32767, -width.
inline constexpr uint8_t kSkipMinusOne = 10;
inline constexpr uint8_t kSkipRaw = 11;
inline constexpr uint8_t kSkipWidth = 12;
inline constexpr uint8_t kSkipPastWidth = 13;
inline constexpr uint8_t kSkipMax = 14;
inline constexpr uint8_t kSkipMinusWidth = 15;

// Fill kinds (fill % 4): zero bytes, random pixels (density fill / 4, then a
// seed byte), 0xFF bytes, or a byte count and that many bytes repeated.
enum Fill : uint8_t { kFillZero, kFillRandom, kFillOnes, kFillBytes };

// Model kinds of kOpInitJob.
enum ModelKind : uint8_t { kModelInterface, kModelInterfaceHighBits, kModelRaw };

// Command list flags and block contents.
inline constexpr uint8_t kListCyclic = 1;  // the last block links back to a block of the list
inline constexpr uint8_t kListLong = 2;    // the blocks repeated to a list of hundreds
enum BlockContent : uint8_t {
  kBlockBytes,         // length byte, bytes
  kBlockQParen,        // ESC ( q with length word, value byte
  kBlockQBracket,      // ESC [ q with length word, value byte
  kBlockCutEscape,     // data ending inside an escape sequence, cut after `byte % 6` bytes
  kBlockLongSkip,      // ESC ( x with a length word far past the block
  kBlockNullData,      // null data with a length word
  kBlockNegativeLength,
  kBlockContentCount
};
// Block type kinds (type-kind % 4): 0, 1, -1, a raw word.

// Null record kinds.
enum NullKind : uint8_t {
  kNullJobSettings,
  kNullPageSettings,
  kNullLine,
  kNullListOnLine,
  kNullListOnFlush,
  kNullLineAndList,
  kNullKindCount
};

// Media, quality and paper codes the settings operands choose from.
inline constexpr int16_t kMediaCodes[] = {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37, 99};
inline constexpr int16_t kQualityCodes[] = {20, 15, 10, 5, 0};
inline constexpr int16_t kPaperCodes[] = {1, 3, 4, 8, 13, 14, 20, 21, 46, 50, 51, 52, 55, 56, 59, 2};

}  // namespace inkweave::fuzz
