/*
 * Splits a printer byte stream into commands, checks each one against the pass structure and later
 * rebuilds the raster of a chosen pass. decode() runs a Parser that frames one command, appends it
 * to the Stream and interprets it before moving on; the first fault ends the loop and leaves what
 * was gathered so far. The parser keeps decoded sizes and dot counts but not the raster bytes.
 * decodeRaster() therefore runs the same run-length decoder again over the stored parameters,
 * using those sizes, and needs a Pass taken from the same Stream. outputByte() and dot() then map
 * rows and columns onto its buffers.
 */
#include "stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "raster/bit_count.h"

namespace inkweave::decoder {
namespace {

// Envelope 3, length field 2, model code 2, a zero byte, class and letter. The length field counts
// from byte 5 on, so a command takes L + 5 bytes and carries L - 5 parameters.
constexpr size_t kHeaderBytes = 10;
constexpr uint8_t kEnvelope[3] = {0x1B, 0x28, 0x7A};
constexpr uint8_t kModel[2] = {0x16, 0x10};
constexpr uint8_t kSeparator[3] = {0xE2, 0x00, 0x80};
constexpr uint8_t kPhaseBytes[2] = {0xC0, 0x12};

// Letter, its length field L (5 + parameter bytes); "s" is absent: its L varies.
struct LetterLength {
  uint8_t letter;
  uint16_t length;
};
// interpret() and its helpers index parameters without checking their number, relying on these
// lengths. For example "o" with 15 guarantees p[0] to p[9]. Lowering an entry here would let those
// reads run past the vector.
constexpr LetterLength kLengths[] = {
    {'H', 5},  {'N', 5}, {'a', 6}, {'d', 9}, {'h', 12}, {'b', 6}, {'r', 7}, {'f', 6},
    {'x', 9},  {'m', 8}, {'n', 8}, {'o', 15}, {'p', 8}, {'i', 8}, {'l', 7}, {'v', 13},
};

// Letters not listed fall to class 1, so an unfamiliar letter passes the class check only with
// that value.
uint8_t classOf(uint8_t letter) {
  switch (letter) {
    case 'H':
    case 'N':
    case 'x':
      return 0;
    case 'm':
    case 'n':
    case 's':
    case 't':
    case 'u':
      return 2;
    default:
      return 1;
  }
}

// Expected L of a letter, 0 when any L of at least 5 is allowed.
uint16_t expectedLength(uint8_t letter) {
  for (const LetterLength& entry : kLengths) {
    if (entry.letter == letter) return entry.length;
  }
  return 0;
}

std::string hexByte(uint8_t value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[value >> 4] + kHex[value & 15];
}

// Quotes printable ASCII and shows other bytes in hex, so a damaged letter cannot put control
// characters into a fault message.
std::string letterText(uint8_t letter) {
  if (letter >= 0x20 && letter < 0x7F) return std::string("\"") + static_cast<char>(letter) + "\"";
  return hexByte(letter);
}

// The bytes are joined as unsigned first and only then reinterpreted as signed: FF FF gives 65535,
// which becomes -1.
int16_t le16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

size_t paramOffset(const Command& command, size_t index) { return command.offset + kHeaderBytes + index; }

// Result of decoding one entry of a raster command.
struct EntryData {
  int32_t size;  // bytes decoded
  size_t next;   // parameter index after the entry's separator
  std::optional<Fault> fault;
};

// Decodes run-length data from params[pos] up to the separator E2 00 80 into
// `out` (room for `capacity` bytes). The separator is recognised only where a
// count byte would stand: 0x80 is never a count byte, so E2 00 80 there cannot
// be data.
EntryData decodeEntry(const Command& command, size_t pos, uint8_t* out, int32_t capacity) {
  // The caller must pass pos no greater than the parameter count, since n - pos is unsigned and
  // would wrap. Each path below keeps this true.
  const std::vector<uint8_t>& p = command.params;
  const size_t n = p.size();
  int32_t size = 0;
  while (true) {
    // The separator has to be tested before the count byte. Read as data, E2 00 would be a repeat
    // of 257 - 226 = 31 zero bytes, and the 80 after it would then be reported as a bad count.
    if (n - pos >= 3 && std::memcmp(p.data() + pos, kSeparator, 3) == 0) return {size, pos + 3, std::nullopt};
    if (pos >= n) {
      return {size, pos, Fault{FaultKind::MissingSeparator, paramOffset(command, pos),
                               "raster command ends without the entry separator E2 00 80"}};
    }
    const uint8_t c = p[pos];
    if (c == 0x80) {
      return {size, pos, Fault{FaultKind::BadRunLength, paramOffset(command, pos), "count byte 0x80"}};
    }
    const bool literal = c < 0x80;
    // A count byte of 02 announces 3 literal bytes and uses 4 bytes of input; FE announces 257 -
    // 254 = 3 copies of the next byte and uses 2. Runs are thus 1 to 128 literal bytes or 2 to 128
    // copies.
    const int32_t count = literal ? c + 1 : 257 - c;
    const size_t runBytes = literal ? static_cast<size_t>(count) + 1 : 2;
    if (n - pos < runBytes) {
      return {size, pos, Fault{FaultKind::BadRunLength, paramOffset(command, pos),
                               std::string(literal ? "literal" : "repeat") + " run past the end of the command"}};
    }
    // Tested before anything is written. A run holds at least one byte, so with capacity 0 any run
    // faults here and `out` is never touched, which lets decodeRaster() pass a null pointer for an
    // empty entry.
    if (count > capacity - size) {
      return {size, pos, Fault{FaultKind::BadBlockSize, paramOffset(command, pos),
                               "block decodes to more than " + std::to_string(capacity) + " bytes"}};
    }
    if (literal) {
      std::memcpy(out + size, p.data() + pos + 1, static_cast<size_t>(count));
    } else {
      std::memset(out + size, p[pos + 1], static_cast<size_t>(count));
    }
    size += count;
    pos += runBytes;
  }
}

// Walks the commands one by one, checking the envelope, then each letter's
// parameters and its place in the pass structure: "o", "p"..., "i"?, "s" x blocks.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, Stream& out) : bytes_(bytes), out_(out) {}

  void run() {
    size_t offset = 0;
    while (offset < bytes_.size()) {
      // A command that passes readCommand() is already in the Stream when interpret() rejects it,
      // so after a fault the last command listed may be the offending one.
      if (!readCommand(offset)) return;
      if (!interpret(out_.commands.size() - 1)) return;
      offset += kHeaderBytes + out_.commands.back().params.size();
    }
    // A pass still waiting for rasters when the input ends is a fault as well. No later command
    // would arrive to trigger the same check in interpret().
    if (passOpen() && rastersSeen_ < currentPass().blocks) {
      fail(FaultKind::BadSequence, bytes_.size(), passEndMessage());
    }
  }

 private:
  // An "o" moves None to Header, where "p" and one "i" are accepted. An "i" moves to Phase and the
  // first "s" to Raster, from Header or Phase alike. The last expected "s" returns to None.
  enum class PassState { None, Header, Phase, Raster };
  enum class EntryState { Unknown, Empty, Full };

  // Returns false so that a check can record its fault and leave the caller in one statement.
  bool fail(FaultKind kind, size_t offset, std::string message) {
    out_.fault = Fault{kind, offset, std::move(message)};
    return false;
  }

  bool passOpen() const { return state_ != PassState::None; }
  Pass& currentPass() { return out_.passes.back(); }

  // Needs an open pass, because it reads the last pass and the offset of its "o".
  std::string passEndMessage() {
    return "pass at offset " + std::to_string(out_.commands[currentPass().command].offset) + " ended after " +
           std::to_string(rastersSeen_) + " of " + std::to_string(currentPass().blocks) + " raster blocks";
  }

  // Checks the envelope of the command at `offset` and appends it.
  bool readCommand(size_t offset) {
    // run() calls this only with offset below the stream size, so the subtraction cannot wrap.
    // Later size checks compare against `left` instead of adding to the offset.
    const size_t left = bytes_.size() - offset;
    if (left < kHeaderBytes) return fail(FaultKind::Truncated, offset, "command header cut short");
    const uint8_t* h = bytes_.data() + offset;
    for (size_t i = 0; i < 3; ++i) {
      if (h[i] != kEnvelope[i]) return fail(FaultKind::BadEnvelope, offset + i, "expected ESC ( z");
    }
    const int32_t length = h[3] | (h[4] << 8);
    for (size_t i = 0; i < 2; ++i) {
      if (h[5 + i] != kModel[i]) return fail(FaultKind::BadEnvelope, offset + 5 + i, "model code is not 0x1610");
    }
    if (h[7] != 0) return fail(FaultKind::BadEnvelope, offset + 7, "byte 7 is " + hexByte(h[7]) + ", not 0");
    const uint8_t letter = h[9];
    if (h[8] != classOf(letter)) {
      return fail(FaultKind::BadClass, offset + 8,
                  "class " + std::to_string(h[8]) + " for " + letterText(letter) + ", expected " +
                      std::to_string(classOf(letter)));
    }
    const uint16_t expected = expectedLength(letter);
    // Checked before the truncation test, so a wrong length field is reported as such and not as
    // missing bytes. The lower bound of 5 also keeps the end of the parameter range from falling
    // before its start below.
    if (length < 5 || (expected != 0 && length != expected)) {
      return fail(FaultKind::BadLength, offset + 3,
                  "length " + std::to_string(length) + " for " + letterText(letter) +
                      (expected != 0 ? ", expected " + std::to_string(expected) : ", below 5"));
    }
    if (left < static_cast<size_t>(length) + 5) {
      return fail(FaultKind::Truncated, offset,
                  letterText(letter) + " needs " + std::to_string(length + 5) + " bytes, " + std::to_string(left) +
                      " left");
    }
    out_.commands.push_back(Command{offset, h[8], letter,
                                    std::vector<uint8_t>(h + kHeaderBytes, h + 5 + length)});
    return true;
  }

  bool interpret(size_t index) {
    const Command& command = out_.commands[index];
    const uint8_t letter = command.letter;
    // Only these three letters may follow while a pass is open; any other one ends the pass and is
    // a fault if rasters are still due.
    const bool passCommand = letter == 'p' || letter == 'i' || letter == 's';
    if (passOpen() && !passCommand) {
      if (rastersSeen_ < currentPass().blocks) return fail(FaultKind::BadSequence, command.offset, passEndMessage());
      // Reached only by a pass that declares 0 blocks, because raster() closes the others with
      // their last block.
      state_ = PassState::None;
    }
    if (!passOpen() && passCommand) {
      return fail(FaultKind::BadSequence, command.offset, letterText(letter) + " outside a pass");
    }
    const std::vector<uint8_t>& p = command.params;
    switch (letter) {
      case 'm':
      case 'n': {
        if (p[2] != 0) return fail(FaultKind::BadParameter, paramOffset(command, 2), "feed byte 2 is not 0");
        const FeedValue feed = decodeFeed(p[0], p[1]);
        out_.feeds.push_back(Feed{index, feed});
        // An ambiguous feed enters the running total with its non-negative reading, and so does
        // the position of every later pass.
        feedTotal_ += feed.value;
        return true;
      }
      case 'N':
        ++page_;
        return true;
      case 'l':
        out_.densityReports.push_back(DensityReport{index, p[0], p[1]});
        return true;
      case 'v':
        for (size_t i = 0; i < 4; ++i) {
          if (p[i] != 0) return fail(FaultKind::BadParameter, paramOffset(command, i), "ink estimate bytes 0..3 not 0");
        }
        // Each byte is widened to unsigned before shifting; a plain byte promotes to int, where a
        // set top bit shifted by 24 would not fit.
        out_.inkEstimates.push_back(InkEstimate{index, static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                                                           (static_cast<uint32_t>(p[6]) << 16) |
                                                           (static_cast<uint32_t>(p[7]) << 24)});
        return true;
      case 'o':
        startPass(index);
        return true;
      case 'p':
        return headSlot(command);
      case 'i':
        return phase(command);
      case 's':
        return raster(index);
      default:
        return true;
    }
  }

  // Feed and page totals are copied here, so feeds that come later do not alter this pass. The
  // per-pass entry states and raster count are reset together with it.
  void startPass(size_t index) {
    const std::vector<uint8_t>& p = out_.commands[index].params;
    Pass pass{};
    pass.command = index;
    pass.page = page_;
    pass.feed = feedTotal_;
    pass.startColumn = le16(p.data());
    pass.endColumn = le16(p.data() + 2);
    pass.direction = pass.startColumn > pass.endColumn ? 1 : 0;
    pass.passClassCode = p[4];
    pass.colourUsed = p[5];
    pass.passCountA = p[6];
    pass.passCountB = p[7];
    pass.blocks = p[8];
    pass.slotGroup = p[9];
    pass.height = 0;
    pass.phase = -1;
    // A provisional value until the first "s" replaces it; "p" and "i" commands may lie in
    // between.
    pass.firstRaster = index + 1;
    out_.passes.push_back(std::move(pass));
    entryState_.clear();
    rastersSeen_ = 0;
    state_ = PassState::Header;
  }

  bool headSlot(const Command& command) {
    if (state_ != PassState::Header) {
      return fail(FaultKind::BadSequence, command.offset, "\"p\" after the pass's \"i\" or raster");
    }
    const std::vector<uint8_t>& p = command.params;
    // The upper four bits select the parity and the lower four the slot: 0x23 is slot 3 on odd
    // rows, 0x13 the same slot on even rows.
    const uint8_t parityBits = p[0] & 0xF0;
    const uint8_t slotCode = p[0] & 0x0F;
    if ((parityBits != 0x10 && parityBits != 0x20) || slotCode > 3) {
      return fail(FaultKind::BadParameter, paramOffset(command, 0), "head slot byte " + hexByte(p[0]));
    }
    Pass& pass = currentPass();
    if (p[2] == 0) return fail(FaultKind::BadParameter, paramOffset(command, 2), "height code 0");
    // Every entry of a pass must share one height, because the block size g and the stride are
    // derived once per pass and applied to all entries.
    if (pass.height != 0 && pass.height != 32 * p[2]) {
      return fail(FaultKind::BadParameter, paramOffset(command, 2), "height code differs from the pass's first \"p\"");
    }
    const auto parity = static_cast<uint8_t>(parityBits == 0x10 ? 0 : 1);
    for (const Entry& entry : pass.entries) {
      if (entry.slotCode == slotCode && entry.parity == parity) {
        return fail(FaultKind::BadParameter, paramOffset(command, 0), "head slot entry announced twice");
      }
    }
    pass.height = 32 * p[2];
    pass.entries.push_back(Entry{slotCode, parity, p[1], false, 0});
    // Grows in step with pass.entries; checkBlockSize() uses the same index for both.
    entryState_.push_back(EntryState::Unknown);
    return true;
  }

  bool phase(const Command& command) {
    if (state_ != PassState::Header) {
      return fail(FaultKind::BadSequence, command.offset, "\"i\" after the pass's \"i\" or raster");
    }
    const std::vector<uint8_t>& p = command.params;
    for (size_t i = 0; i < 2; ++i) {
      if (p[i] != kPhaseBytes[i]) return fail(FaultKind::BadParameter, paramOffset(command, i), "phase command is not C0 12 v");
    }
    if (p[2] > 7) return fail(FaultKind::BadParameter, paramOffset(command, 2), "phase value above 7");
    currentPass().phase = p[2];
    // Leaving Header rejects a second "i" as well as any further "p".
    state_ = PassState::Phase;
    return true;
  }

  // One column block: every entry's run-length data and separator, in order.
  // Blocks before the last hold all g bytes or nothing, the same for an entry
  // throughout; the last holds whole 16-column units, the trimmed rest being zero.
  bool raster(size_t index) {
    Pass& pass = currentPass();
    const Command& command = out_.commands[index];
    // Can only hold for a pass of 0 blocks. In other passes a surplus "s" finds the pass already
    // closed and is rejected by interpret() as outside a pass.
    if (rastersSeen_ >= pass.blocks) {
      return fail(FaultKind::BadSequence, command.offset, "more raster commands than the pass's blocks");
    }
    if (state_ != PassState::Raster) pass.firstRaster = index;
    state_ = PassState::Raster;
    // With height code 1 the height is 32, each parity has 16 rows and g is 256 bytes. Without any
    // "p", g is 0 and the entry loop is skipped, so the command must then have no parameters.
    const int32_t g = pass.blockBytes();
    const bool last = rastersSeen_ == pass.blocks - 1;
    scratch_.resize(static_cast<size_t>(g));
    RasterBlock block{index, out_.passes.size() - 1, rastersSeen_, {}};
    size_t pos = 0;
    for (size_t e = 0; e < pass.entries.size(); ++e) {
      const size_t start = pos;
      const EntryData data = decodeEntry(command, pos, scratch_.data(), g);
      if (data.fault) {
        out_.fault = data.fault;
        return false;
      }
      pos = data.next;
      if (!checkBlockSize(command, start, e, data.size, last)) return false;
      Entry& entry = pass.entries[e];
      entry.hasData = entry.hasData || data.size > 0;
      // The scratch buffer is reused without clearing, so only the first data.size bytes belong to
      // this entry.
      entry.dots += setBitsOfBytes(scratch_.data(), data.size);
      block.entryBytes.push_back(data.size);
    }
    if (pos != command.params.size()) {
      return fail(FaultKind::TrailingData, paramOffset(command, pos), "raster bytes after the last entry");
    }
    out_.rasterBlocks.push_back(std::move(block));
    if (++rastersSeen_ == pass.blocks) state_ = PassState::None;
    return true;
  }

  bool checkBlockSize(const Command& command, size_t start, size_t e, int32_t size, bool last) {
    const Pass& pass = currentPass();
    const int32_t g = pass.blockBytes();
    const size_t at = paramOffset(command, start);
    const std::string what = "entry " + std::to_string(e) + " of block " + std::to_string(rastersSeen_) + " holds " +
                             std::to_string(size) + " bytes";
    // Blocks before the last settle whether the entry is Full or Empty. For height 32 they hold 0
    // or 256 bytes, while the last may hold any multiple of 32 up to 256. A Full entry may still
    // end with 0 bytes, and in a pass of one block the state stays Unknown and restricts nothing.
    EntryState& state = entryState_[e];
    if (!last) {
      if (size != 0 && size != g) return fail(FaultKind::BadBlockSize, at, what + ", expected 0 or " + std::to_string(g));
      const EntryState now = size == 0 ? EntryState::Empty : EntryState::Full;
      if (state != EntryState::Unknown && state != now) {
        return fail(FaultKind::BadBlockSize, at, what + ": the entry carries data in some blocks only");
      }
      state = now;
      return true;
    }
    // The stride cannot be 0 here: an entry exists only after a "p" with a nonzero height code,
    // which makes it at least 32.
    if (size % pass.stride() != 0) {
      return fail(FaultKind::BadBlockSize, at,
                  what + ", not whole units of " + std::to_string(pass.stride()) + " bytes");
    }
    if (state == EntryState::Empty && size != 0) {
      return fail(FaultKind::BadBlockSize, at, what + ": the entry carried no data in the blocks before");
    }
    return true;
  }

  std::span<const uint8_t> bytes_;
  Stream& out_;
  // Running sum, never reset between passes or pages.
  int64_t feedTotal_ = 0;  // a feed is at most 32767 units; their count is bounded by the input only
  int64_t page_ = 0;
  PassState state_ = PassState::None;
  int32_t rastersSeen_ = 0;
  std::vector<EntryState> entryState_;  // per entry of the open pass
  std::vector<uint8_t> scratch_;
};

}  // namespace

FeedValue decodeFeed(uint8_t low, uint8_t high) {
  // The high byte is the truncated quotient; the low byte the remainder,
  // which has the quotient's sign whenever the quotient is not 0.
  const int32_t quotient = static_cast<int8_t>(high);
  // For -300 the quotient is -1 and the remainder -44, written as D4 FF: -256 + (212 - 256) =
  // -300. A low byte of 0 means no remainder, so 00 FF is -256 and must not lose another 256.
  if (quotient < 0) return {quotient * 256 + (low == 0 ? 0 : low - 256), false};
  return {quotient * 256 + low, quotient == 0 && low != 0};
}

Stream decode(std::span<const uint8_t> bytes) {
  Stream stream;
  Parser(bytes, stream).run();
  return stream;
}

// `size` serves only as the fault offset when the closing "N" is absent.
std::optional<Fault> checkFraming(const Stream& stream, size_t size) {
  if (stream.commands.empty()) return Fault{FaultKind::Truncated, 0, "empty stream: no command"};
  const Command& first = stream.commands.front();
  if (first.letter != 'H') {
    return Fault{FaultKind::BadSequence, first.offset, "the stream opens with " + letterText(first.letter) +
                                                           ", not the page start \"H\""};
  }
  if (stream.commands.back().letter != 'N') {
    return Fault{FaultKind::Truncated, size, "the stream ends without the page end \"N\""};
  }
  return std::nullopt;
}

PassRaster decodeRaster(const Stream& stream, const Pass& pass) {
  PassRaster raster{pass.rowsPerParity(), pass.rowBytes(), {}};
  const size_t entries = pass.entries.size();
  const size_t g = static_cast<size_t>(pass.blockBytes());
  const size_t blockCount = static_cast<size_t>(pass.blocks);
  raster.buffers.resize(entries);

  // The pass's raster blocks are those of the commands from its first "s" on,
  // as far as they decoded without fault. The sizes their entries decoded to
  // give each buffer's length before anything is decoded; a block whose data
  // does not continue its entry's prefix cannot follow from a sound pass and
  // ends the raster there.
  const auto first = std::lower_bound(stream.rasterBlocks.begin(), stream.rasterBlocks.end(), pass.firstRaster,
                                      [](const RasterBlock& block, size_t command) { return block.command < command; });
  std::vector<size_t> sizes(entries, 0);
  size_t blocks = 0;
  for (auto block = first; block != stream.rasterBlocks.end() && blocks < blockCount; ++block, ++blocks) {
    // The rasters of a pass are consecutive commands, so block number `blocks` must sit exactly
    // that many commands after the first. A gap means the block belongs to a later pass.
    if (block->command != pass.firstRaster + blocks || block->command >= stream.commands.size() ||
        block->entryBytes.size() != entries) {
      break;
    }
    bool continues = true;
    for (size_t e = 0; e < entries; ++e) {
      const auto bytes = static_cast<size_t>(block->entryBytes[e]);
      // Data in block k is accepted only if the entry filled all k blocks before it. With g = 256,
      // block 2 needs 512 bytes so far. A negative size turns into a huge unsigned value and fails
      // the first test.
      if (bytes != 0 && (bytes > g || sizes[e] != blocks * g)) continues = false;
    }
    if (!continues) break;
    // Sizes are added only after all entries of the block have passed, so a rejected block adds to
    // none of them.
    for (size_t e = 0; e < entries; ++e) sizes[e] += static_cast<size_t>(block->entryBytes[e]);
  }
  for (size_t e = 0; e < entries; ++e) raster.buffers[e].resize(sizes[e]);

  for (size_t k = 0; k < blocks; ++k) {
    const RasterBlock& block = first[static_cast<std::ptrdiff_t>(k)];
    const Command& command = stream.commands[block.command];
    size_t pos = 0;
    for (size_t e = 0; e < entries; ++e) {
      // Room for exactly the bytes this entry decoded to when the stream was read.
      const int32_t bytes = block.entryBytes[e];
      // Earlier blocks of an entry with data are full, so block k starts at k * g, and the sizes
      // summed above leave room for its bytes.
      uint8_t* out = bytes == 0 ? nullptr : raster.buffers[e].data() + k * g;
      const EntryData data = decodeEntry(command, pos, out, bytes);
      // The buffers keep their full length on this return; bytes not yet decoded stay at the zero
      // that resize() gave them.
      if (data.fault) return raster;  // the command no longer matches its block; keep what came before
      pos = data.next;
    }
  }
  return raster;
}

uint8_t PassRaster::outputByte(size_t entry, int32_t row, int32_t n) const {
  if (row < 0 || row >= rowsPerParity || n < 0 || n >= rowBytes) throw std::out_of_range("outside the pass raster");
  const int32_t stride = 2 * rowsPerParity;
  const std::vector<uint8_t>& buffer = buffers.at(entry);
  // Two output bytes make one 16-column unit, and within a unit the rows follow each other in
  // pairs of bytes. With 16 rows per parity, row 3 and n = 5 give 2 * 32 + 6 + 1 = 71.
  const auto at = static_cast<size_t>((n / 2) * stride + 2 * row + n % 2);
  return at < buffer.size() ? buffer[at] : uint8_t{0};  // past the decoded bytes: trimmed or without data
}

bool PassRaster::dot(size_t entry, int32_t row, int32_t x) const {
  // The leftmost dot is the highest bit: x = 13 reads output byte 1 and shifts it right by 7 - 5 =
  // 2. An x of 8 * rowBytes or more makes outputByte() throw.
  return ((outputByte(entry, row, x / 8) >> (7 - x % 8)) & 1) != 0;
}

}  // namespace inkweave::decoder
