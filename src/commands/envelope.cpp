/*
 * Frames a command and appends it to the output chain. A caller fills the parameter bytes and
 * calls setPacketHeader, then placeCommand reserves space, completes the header and copies both
 * parts behind the chunk's cursor. The put helpers set the byte order of multi-byte fields.
 */
#include "commands/envelope.h"

#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {

uint8_t commandClass(uint8_t letter) {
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

void setPacketHeader(CommandPacket& packet, uint8_t letter, int32_t paramBytes) {
  putLe16(packet.header + 3, 5 + paramBytes);
  packet.header[9] = letter;
  // Points into this same packet, so a copied packet would still refer to the original's buffer.
  packet.params = packet.paramBuffer;
}

namespace {

// Fills in the fixed envelope bytes of a header: ESC ( z, model code, class.
void fillEnvelope(const OutputContext& ctx, uint8_t* header) {
  header[0] = 0x1B;
  header[1] = 0x28;
  header[2] = 0x7A;
  header[5] = static_cast<uint8_t>(ctx.job.modelCode / 256);
  header[6] = static_cast<uint8_t>(ctx.job.modelCode % 256);
  header[7] = 0;
  // Reads the letter, so setPacketHeader must have run first.
  header[8] = commandClass(header[9]);
}

}  // namespace

uint8_t* placeCommand(OutputContext& ctx, CommandPacket& packet) {
  const int32_t length = packet.header[3] | (packet.header[4] << 8);
  // The length leaves out the first five header bytes: 7 parameters give length 12 and reserve 17
  // bytes.
  OutputChunk* chunk = reserveOutput(ctx, length + 5);
  if (chunk == nullptr) return nullptr;
  fillEnvelope(ctx, packet.header);
  // Taken before the cursor moves, so sendRaster can patch the length later.
  uint8_t* header = chunk->cursor;
  copyBytes(packet.header, chunk->cursor, kEnvelopeHeaderBytes);
  chunk->cursor += kEnvelopeHeaderBytes;
  copyBytes(packet.params, chunk->cursor, length - 5);
  chunk->cursor += length - 5;
  return header;
}

void emitCommand(OutputContext& ctx, CommandPacket& packet) { placeCommand(ctx, packet); }

void putSplit16(uint8_t* out, int32_t value) {
  // C++ division truncates and % keeps the sign: -300 gives D4 FF.
  out[0] = static_cast<uint8_t>(value % 256);
  out[1] = static_cast<uint8_t>(value / 256);
}

void putLe16(uint8_t* out, int32_t value) {
  // Unlike putSplit16, -300 gives D4 FE here.
  const auto bits = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(bits & 0xFF);
  out[1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
}

void putLe32(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}

}  // namespace inkweave
