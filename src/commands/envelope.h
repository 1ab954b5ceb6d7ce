// The extended command envelope: ESC ( z, length, model code, class, letter,
// parameters. Every byte sent to the printer is part of one such command.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;
struct OutputChunk;

inline constexpr int kEnvelopeHeaderBytes = 10;

// A command under construction: the ten header bytes and its parameter bytes.
struct CommandPacket {
  uint8_t header[kEnvelopeHeaderBytes];
  const uint8_t* params;
  uint8_t paramBuffer[16];
};

// Class byte of a command letter.
uint8_t commandClass(uint8_t letter);

// Sets the length field (L = 5 + parameter bytes) and the letter.
void setPacketHeader(CommandPacket& packet, uint8_t letter, int32_t paramBytes);

// Writes the packet into the output chain as one piece. When no space could
// be reserved nothing is written and the delivery's allocationFailed is set.
void emitCommand(OutputContext& ctx, CommandPacket& packet);
// emitCommand, returning where the header went in the chain (for a length
// patched once the command's data is written), or null when nothing was
// written.
uint8_t* placeCommand(OutputContext& ctx, CommandPacket& packet);

// Writes a 16-bit value as (value mod 256 keeping the sign, quotient truncated).
void putSplit16(uint8_t* out, int32_t value);
// Writes a 16-bit value as plain little-endian two's complement.
void putLe16(uint8_t* out, int32_t value);
void putLe32(uint8_t* out, int32_t value);

}  // namespace inkweave
