// The page-level control commands and the feed commands.
#pragma once

#include <cstdint>

#include "commands/envelope.h"

namespace inkweave {

struct OutputContext;

// Fills the packet for "H", "N", "a", "b", "d", "f", "h", "r", "m" and "n"
// from the context as it is now.
void buildCommand(uint8_t letter, const OutputContext& ctx, CommandPacket& packet);
// buildCommand, then emitCommand. Like every emit, a failed reservation
// shows only in the delivery's allocationFailed.
void sendCommand(OutputContext& ctx, uint8_t letter);
// A feed command ("m" or "n") carrying `feed` feed units.
void sendFeedCommand(OutputContext& ctx, uint8_t letter, int32_t feed);
// "x": the start of the final edge phase.
void sendFinalEdgeCommand(OutputContext& ctx);

// The paper-and-media byte of "f".
uint8_t paperMediaByte(int16_t paperSize, int16_t mediaCode);

}  // namespace inkweave
