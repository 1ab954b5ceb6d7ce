#include "commands/pass_commands.h"

#include <initializer_list>

#include "commands/control_commands.h"
#include "commands/envelope.h"
#include "commands/run_length.h"
#include "config/mode_traits.h"
#include "interface/chunk_chain.h"
#include "interface/context.h"
#include "interface/memory.h"

namespace inkweave {
namespace {

constexpr int32_t kMaxFeedPiece = 32767;

// "p" slot code by head slot.
constexpr uint8_t kSlotCode[kHeadSlots] = {1, 2, 3, 0, 1, 2, 3};

// "i" phase value by pass phase (forward passes; reverse passes send 7 - T).
constexpr uint8_t kPhaseValue[16] = {1, 0, 2, 3, 3, 2, 2, 3, 3, 2, 1, 0, 0, 1, 0, 1};

constexpr uint8_t kEntrySeparator[3] = {0xE2, 0x00, 0x80};

// Whether the page prints any plane besides plane 3.
bool printsColour(const OutputContext& ctx) {
  for (int p = 0; p < kPlanes; ++p)
    if (p != 3 && ctx.page.planeBits[p] != 0) return true;
  return false;
}

// Head slots in the order of the pass's "p" commands and raster entries:
// slots 5, 6, 4 when the pass prints through the upper group, else the
// colour slots 1, 2, 0 when the mode prints colour, then slot 3 when it
// prints plane 3.
struct SlotOrder {
  int count;
  int slots[4];
};
SlotOrder slotOrderFor(const OutputContext& ctx, uint32_t kind) {
  if (kind == kKindUpperSlots || ctx.page.traits->upperSlotGroup) return {3, {5, 6, 4}};
  SlotOrder order{};
  if (printsColour(ctx)) {
    for (const int slot : {1, 2, 0}) order.slots[order.count++] = slot;
  }
  if (ctx.page.planeBits[3] != 0) order.slots[order.count++] = 3;
  return order;
}

// Pass counts of "o": A for slot 3, B for the other slots, and the slot
// group flag G. A and B are the mode's cycle for the slots it prints; the
// alternating groups split the cycle, and the table-step scheduler's
// passes count as two (128 rows) or one (320 rows, plane 3 only).
struct PassCounts {
  uint8_t a, b, g;
};
PassCounts passCountsFor(const OutputContext& ctx, const PassPlan& plan) {
  const auto pc = static_cast<uint8_t>(ctx.page.passCount & 0xFF);
  const ModeTraits& traits = *ctx.page.traits;
  if (traits.scheduler == PassScheduler::TableStep)
    return plan.height == 128 ? PassCounts{2, 2, 0} : PassCounts{1, 0, 0};
  if (traits.alternatingSlotGroups)
    return {static_cast<uint8_t>(pc / 2), static_cast<uint8_t>(pc / 2),
            static_cast<uint8_t>(plan.kind == kKindAllPlanes ? 0 : 1)};
  return {ctx.page.planeBits[3] != 0 ? pc : uint8_t{0}, printsColour(ctx) ? pc : uint8_t{0},
          static_cast<uint8_t>(traits.upperSlotGroup ? 1 : 0)};
}

// Sends the feed due, split into pieces the 16-bit field can carry.
void sendFeed(OutputContext& ctx, const DueFeed& due) {
  int32_t feed = due.units;
  bool first = due.first;
  while (feed != 0) {
    int32_t piece = feed;
    if (feed > kMaxFeedPiece) piece = kMaxFeedPiece;
    if (feed < -32768) piece = -kMaxFeedPiece;
    sendFeedCommand(ctx, first ? 'm' : 'n', piece);
    first = false;
    feed -= piece;
  }
}

void sendGeometry(OutputContext& ctx, const PassPlan& plan, int16_t blocks) {
  const int32_t d = ctx.page.traits->columnDivisor;
  int32_t start;
  int32_t end;
  if (ctx.head.direction == 0) {
    start = plan.xStart - 16 / d;
    end = plan.xEnd + 32 / d - 1;
  } else {
    start = plan.xEnd + 64 / d - 1;
    end = plan.xStart - 16 / d;
    start += ctx.page.traits->reverseColumnShift;
    end += ctx.page.traits->reverseColumnShift;
  }
  if (ctx.job.borderless != 1 && ctx.job.paperSize >= 13 && ctx.job.paperSize <= 16) {
    start += 142 / d;
    end += 142 / d;
  }
  const PassCounts counts = passCountsFor(ctx, plan);
  CommandPacket packet{};
  uint8_t* p = packet.paramBuffer;
  putLe16(p, static_cast<int16_t>(start));
  putLe16(p + 2, static_cast<int16_t>(end));
  p[4] = static_cast<uint8_t>(ctx.page.passClassCode & 0xFF);
  p[5] = static_cast<uint8_t>(plan.colourUsed & 0xFF);
  p[6] = counts.a;
  p[7] = counts.b;
  p[8] = static_cast<uint8_t>(blocks & 0xFF);
  p[9] = counts.g;
  setPacketHeader(packet, 'o', 10);
  emitCommand(ctx, packet);
}

void sendHeadSlot(OutputContext& ctx, const PassPlan& plan, int slot, int parity) {
  uint8_t rowsCode = 0;
  if (slot == 3) {
    const ModeTraits& traits = *ctx.page.traits;
    rowsCode = plan.height == 128 ? traits.blackRowsCodeAt128 : traits.blackRowsCode;
  } else {
    rowsCode = plan.height <= 64 ? 4 : 0;
  }
  CommandPacket packet{};
  packet.paramBuffer[0] = static_cast<uint8_t>((parity == 0 ? 0x10 : 0x20) | kSlotCode[slot]);
  packet.paramBuffer[1] = rowsCode;
  packet.paramBuffer[2] = static_cast<uint8_t>(plan.height / 32);
  setPacketHeader(packet, 'p', 3);
  emitCommand(ctx, packet);
}

void sendPhase(OutputContext& ctx, const PassPlan& plan) {
  const uint8_t t = kPhaseValue[plan.passPhase & 15];
  CommandPacket packet{};
  packet.paramBuffer[0] = 0xC0;
  packet.paramBuffer[1] = 0x12;
  packet.paramBuffer[2] = static_cast<uint8_t>(ctx.head.direction == 0 ? t : 7 - t);
  setPacketHeader(packet, 'i', 3);
  emitCommand(ctx, packet);
}

// One "s" command per column block: for every slot and parity with data, the
// block's run-length code and a separator.
void sendRaster(OutputContext& ctx, const PassPlan& plan, const PassBuffers& buffers, const SlotOrder& order,
                int16_t blocks) {
  const int32_t rows = plan.height / 2;
  const int32_t g = 16 * rows;
  for (int32_t k = 0; k < blocks; ++k) {
    CommandPacket packet{};
    setPacketHeader(packet, 's', 0);
    uint8_t* header = placeCommand(ctx, packet);
    int32_t length = 5;
    for (int i = 0; i < order.count; ++i) {
      const int slot = order.slots[i];
      if (plan.slotUsed[slot] == 0) continue;
      for (int parity = 0; parity < 2; ++parity) {
        OutputChunk* chunk = reserveOutput(ctx, 2 * g);
        if (chunk == nullptr) return;
        const uint8_t* buffer = buffers.handles[2 * slot + parity];
        const bool printed = plan.sweepPart == 2 || plan.sweepPart == parity;
        const uint8_t* source = (buffer != nullptr && printed) ? lockBlock(buffer) + k * g : nullptr;
        length += compressBlock(*chunk, source, rows, k == blocks - 1);
        if (buffer != nullptr) unlockBlock(buffer);
        chunk = reserveOutput(ctx, 3);
        if (chunk == nullptr) return;
        copyBytes(kEntrySeparator, chunk->cursor, 3);
        chunk->cursor += 3;
        length += 3;
      }
    }
    // The length field is a raw 16-bit value; it is patched in whichever
    // chunk holds the header.
    if (header != nullptr) putLe16(header + 3, length);
  }
}

}  // namespace

int16_t passBlockCount(const PassPlan& plan, const OutputContext& ctx, int32_t direction) {
  const int32_t d = ctx.page.traits->columnDivisor;
  const int32_t base = direction == 0 ? 48 / d : 80 / d;
  const auto n = static_cast<int16_t>(base + plan.xEnd - plan.xStart);
  return static_cast<int16_t>((n + ctx.page.columnBlockWidth - 1) / ctx.page.columnBlockWidth);
}

int32_t compressBlock(OutputChunk& chunk, const uint8_t* source, int32_t rowsPerParity, bool last) {
  if (source == nullptr) return 0;
  const int32_t columns = last ? trimmedColumns(source, rowsPerParity) : 128;
  if (columns == 0) return 0;
  const int32_t written = runLengthEncode(chunk.cursor, source, columns * rowsPerParity / 8);
  chunk.cursor += written;
  return written;
}

void emitPass(OutputContext& ctx, const PassPlan& plan, const PassBuffers& buffers, const DueFeed& feed) {
  const int16_t blocks = passBlockCount(plan, ctx, ctx.head.direction);
  sendFeed(ctx, feed);
  const SlotOrder order = slotOrderFor(ctx, plan.kind);
  sendGeometry(ctx, plan, blocks);
  for (int i = 0; i < order.count; ++i) {
    const int slot = order.slots[i];
    if (plan.slotUsed[slot] == 0) continue;
    sendHeadSlot(ctx, plan, slot, 0);
    sendHeadSlot(ctx, plan, slot, 1);
  }
  if (ctx.page.traits->sendsPhase) sendPhase(ctx, plan);
  sendRaster(ctx, plan, buffers, order, blocks);
}

}  // namespace inkweave
