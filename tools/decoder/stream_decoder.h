// Reads a printer command stream back: the envelope commands with their
// offsets, the feeds, the passes with their head slot entries and raster, and
// the end-of-page reports. Decoding stops at the first fault, which carries the
// byte offset where the stream goes wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inkweave::decoder {

enum class FaultKind {
  BadEnvelope,       // ESC ( z, model bytes 16 10 or byte 7
  BadLength,         // length field below 5 or not the letter's length
  BadClass,          // class byte does not belong to the letter
  Truncated,         // the stream ends inside a command
  BadParameter,      // a parameter byte outside its values
  BadSequence,       // a command where the pass structure does not allow it
  BadRunLength,      // count byte 0x80, or a run past the end of its command
  BadBlockSize,      // an entry's block decodes to a size its position forbids
  MissingSeparator,  // the raster command ends before an entry's E2 00 80
  TrailingData,      // raster bytes after the last entry's separator
};

struct Fault {
  FaultKind kind;
  size_t offset;  // stream offset of the offending byte (of the command for Truncated)
  std::string message;
};

struct Command {
  size_t offset;  // offset of its ESC byte
  uint8_t commandClass;
  uint8_t letter;
  std::vector<uint8_t> params;  // the L - 5 bytes after the letter
};

// A feed value as written in "m"/"n": (value mod 256 keeping the sign,
// quotient truncated). -255..-1 are written exactly as 1..255 are; such a pair
// reads as the non-negative value, with `ambiguous` set (the other reading is
// value - 256).
struct FeedValue {
  int32_t value;
  bool ambiguous;
};
FeedValue decodeFeed(uint8_t low, uint8_t high);

struct Feed {
  size_t command;  // index in Stream::commands
  FeedValue feed;
};

// "l": a density class for one page segment.
struct DensityReport {
  size_t command;
  uint8_t segment;
  uint8_t value;
};

// "v": the ink estimate, bytes 4 to 7 least significant first.
struct InkEstimate {
  size_t command;
  uint32_t value;
};

// One (slot code, parity) entry announced by a "p" command.
struct Entry {
  uint8_t slotCode;  // 0..3
  uint8_t parity;    // 0: even head rows, 1: odd head rows
  uint8_t rowsCode;  // "p" byte 1
  bool hasData;      // some block carried run-length data
  int64_t dots;      // set bits over the whole raster of the entry
};

struct Pass {
  size_t command;  // index of its "o"
  int64_t page;    // "N" commands before it
  int64_t feed;    // sum of every "m"/"n" feed before it in the stream
  int16_t startColumn;
  int16_t endColumn;
  int32_t direction;  // 1 when startColumn > endColumn
  uint8_t passClassCode;
  uint8_t colourUsed;
  uint8_t passCountA;
  uint8_t passCountB;
  int32_t blocks;  // 128-column blocks, one "s" each
  uint8_t slotGroup;
  int32_t height;  // head rows: "p" byte 2 x 32; 0 when no "p" came
  int32_t phase;   // "i" value, -1 without "i"
  std::vector<Entry> entries;  // in the order of the "p" commands
  size_t firstRaster;          // index of its first "s"

  int32_t rowsPerParity() const { return height / 2; }
  int32_t stride() const { return 2 * rowsPerParity(); }       // bytes per 16-column unit
  int32_t blockBytes() const { return 16 * rowsPerParity(); }  // g
  int32_t rowBytes() const { return 16 * blocks; }             // output bytes per row
};

// One "s" command: the bytes each entry's run-length data decodes to.
struct RasterBlock {
  size_t command;  // index in Stream::commands
  size_t pass;     // index in Stream::passes
  int32_t block;   // 0 .. blocks - 1
  std::vector<int32_t> entryBytes;  // indexed as Pass::entries
};

struct Stream {
  std::vector<Command> commands;
  std::vector<Feed> feeds;
  std::vector<Pass> passes;
  std::vector<RasterBlock> rasterBlocks;  // every raster command decoded without fault
  std::vector<DensityReport> densityReports;
  std::vector<InkEstimate> inkEstimates;
  std::optional<Fault> fault;  // the first fault; nothing after it is decoded

  bool ok() const { return !fault.has_value(); }
};

// Parses and validates the whole stream.
Stream decode(std::span<const uint8_t> bytes);

// The framing of a whole job, for a stream that decoded without fault: it
// holds at least one command, opens with the page start "H" and closes with
// the page end "N". A stream cut off between two commands decodes cleanly;
// this tells it from a complete one. `size` is the stream's length.
std::optional<Fault> checkFraming(const Stream& stream, size_t size);

// The raster of one pass, laid out per entry as blocks of g bytes made of
// units of `stride` bytes, one per 16 columns, each holding two output bytes
// per row of the parity. Only the bytes the run-length data decoded to are
// stored: an entry's data always fills its blocks from the first on (every
// block but the last whole, the last trimmed to whole units), so its buffer
// is that prefix, and every byte past it (the trimmed rest of the last block,
// all of an entry without data) reads as zero. The buffers hold no more bytes
// than the raster commands decode to, whatever the pass's geometry declares.
struct PassRaster {
  int32_t rowsPerParity;
  int32_t rowBytes;
  std::vector<std::vector<uint8_t>> buffers;  // indexed as Pass::entries

  // Output byte n (in the pass's byte order) of row `row` of the entry's parity.
  uint8_t outputByte(size_t entry, int32_t row, int32_t n) const;
  // Dot x of that row in output order (bit 7 of output byte 0 is dot 0).
  bool dot(size_t entry, int32_t row, int32_t x) const;
};

// Decodes the raster of a pass of a stream that decoded without fault up to
// the end of that pass, from the raster blocks the stream holds for it.
PassRaster decodeRaster(const Stream& stream, const Pass& pass);

}  // namespace inkweave::decoder
