/*
 * Turns the current job, page, head and edge state into parameter bytes for single commands, then
 * passes the packet to the envelope code, which writes it to the output chain. buildCommand only
 * fills a packet and leaves emitting to its caller, while sendCommand does both. The feed and
 * final-edge senders build their own packets outside that switch.
 */
#include "commands/control_commands.h"

#include <initializer_list>

#include "config/mode_traits.h"
#include "config/print_modes.h"
#include "interface/context.h"

namespace inkweave {
namespace {

bool isOneOf(int32_t value, std::initializer_list<int32_t> set) {
  for (int32_t v : set)
    if (v == value) return true;
  return false;
}

}  // namespace

// The tests run in order of priority: a special paper size gives 1 whatever the media, and media
// code 8 gives 1 even for a size in the list below.
uint8_t paperMediaByte(int16_t paperSize, int16_t mediaCode) {
  if (isSpecialPaperSize(paperSize)) return 1;
  if (mediaCode == 8) return 1;
  if (mediaCode == 0 && isOneOf(paperSize, {1, 2, 3, 8, 9, 13, 15, 26, 27, 42, 43})) return 0;
  return 2;
}

void buildCommand(uint8_t letter, const OutputContext& ctx, CommandPacket& packet) {
  uint8_t* p = packet.paramBuffer;
  int32_t paramBytes = 0;
  switch (letter) {
    case 'a':
      p[0] = 1;
      paramBytes = 1;
      break;
    case 'b':
      p[0] = static_cast<uint8_t>(ctx.page.hostQParam & 0xFF);
      paramBytes = 1;
      break;
    case 'd':
      p[0] = 0xB0;
      p[1] = 4;
      putLe16(p + 2, ctx.job.qualityIndex != 0 ? 600 : 300);
      paramBytes = 4;
      break;
    case 'f':
      p[0] = paperMediaByte(ctx.job.paperSize, ctx.job.mediaCode);
      paramBytes = 1;
      break;
    case 'h': {
      // The trait changes only p[0]; the flag in p[2] follows the job's own borderless setting.
      const bool asBorderless = ctx.job.borderless == 1 || ctx.page.traits->modeByteAsBorderless;
      p[0] = static_cast<uint8_t>(asBorderless ? 2 : (ctx.page.colourJob == 0 ? 1 : 0));
      p[1] = static_cast<uint8_t>(ctx.job.mediaCode & 0xFF);
      p[2] = ctx.job.borderless == 1 ? 0x80 : 0;
      p[3] = static_cast<uint8_t>(ctx.job.qualityIndex & 0xFF);
      p[4] = static_cast<uint8_t>(ctx.page.modeParamA & 0xFF);
      p[5] = static_cast<uint8_t>(ctx.page.modeParamB & 0xFF);
      p[6] = ctx.page.traits->upperSlotGroup ? 1 : 0;
      paramBytes = 7;
      break;
    }
    case 'r':
      putLe16(p, ctx.page.columnBlockWidth);
      paramBytes = 2;
      break;
    case 'm':
    case 'n':
      putSplit16(p, ctx.head.pendingFeed);
      p[2] = 0;
      paramBytes = 3;
      break;
    default:  // "H", "N": no parameters
      break;
  }
  // paramBytes must match the bytes filled above, since the length field and the copy into the
  // chain both derive from it.
  setPacketHeader(packet, letter, paramBytes);
}

void sendCommand(OutputContext& ctx, uint8_t letter) {
  CommandPacket packet{};
  buildCommand(letter, ctx, packet);
  emitCommand(ctx, packet);
}

// Takes the feed from the caller, not from pendingFeed, so one feed can go out in several pieces.
void sendFeedCommand(OutputContext& ctx, uint8_t letter, int32_t feed) {
  CommandPacket packet{};
  putSplit16(packet.paramBuffer, feed);
  packet.paramBuffer[2] = 0;
  setPacketHeader(packet, letter, 3);
  emitCommand(ctx, packet);
}

void sendFinalEdgeCommand(OutputContext& ctx) {
  CommandPacket packet{};
  // Little-endian: a start of 0 is sent as 60 01 00 00.
  putLe32(packet.paramBuffer, ctx.edge.finalEdgeStart + 352);
  setPacketHeader(packet, 'x', 4);
  emitCommand(ctx, packet);
}

}  // namespace inkweave
