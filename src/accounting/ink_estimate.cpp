#include "accounting/ink_estimate.h"

#include <cstdint>

#include "commands/envelope.h"
#include "interface/context.h"

namespace inkweave {
namespace {

struct PaperRect {
  int16_t paperSize;
  int16_t left, right, top, bottom;
};

// The paper in pixel columns and absolute rows, inclusive, by paper size.
constexpr PaperRect kPaperRects[] = {
    {3, 47, 5008, 47, 7063},  {4, 47, 7063, 47, 5008},  {13, 47, 5147, 47, 6647}, {14, 47, 6647, 47, 5147},
    {20, 47, 2410, 47, 3544}, {21, 47, 3544, 47, 2410}, {50, 47, 2150, 47, 3047}, {51, 47, 3047, 47, 4252},
    {52, 47, 2447, 47, 3647}, {55, 47, 3047, 47, 4247}, {56, 47, 2150, 47, 6047},
};
constexpr PaperRect kOtherPaper = {0, 0, 5400, 0, 5400};

// Weight of one dot by head slot; slot 3 is not counted.
constexpr double kSlotWeight[7] = {2.176, 2.176, 2.176, 0.0, 1.0, 1.0, 1.0};
constexpr double kInkScale = 125.0 / 272.0;

}  // namespace

void initInkEstimate(OutputContext& ctx) {
  PaperRect rect = kOtherPaper;
  for (const PaperRect& row : kPaperRects)
    if (row.paperSize == ctx.job.paperSize) rect = row;
  ctx.counters.paperRect[0] = rect.left;
  ctx.counters.paperRect[1] = rect.right;
  ctx.counters.paperRect[2] = rect.top;
  ctx.counters.paperRect[3] = rect.bottom;
  ctx.counters.inkOutsidePaper = 0.0;
}

PaperColumns paperColumnsOf(const OutputContext& ctx, int32_t row) {
  const int16_t* rect = ctx.counters.paperRect;
  if (row < rect[2] || row > rect[3]) return {INT32_MAX, INT32_MIN};
  return {rect[0], rect[1]};
}

void addOutsideDots(OutputContext& ctx, int32_t dots, int32_t column, int32_t row, int slot) {
  if (slot == 3) return;
  const bool inside = ctx.counters.paperRect[0] <= column && column <= ctx.counters.paperRect[1] && ctx.counters.paperRect[2] <= row &&
                      row <= ctx.counters.paperRect[3];
  if (inside) return;
  ctx.counters.inkOutsidePaper += static_cast<double>(dots) * kSlotWeight[slot];
}

void addOutsideDotRun(OutputContext& ctx, const uint8_t* dots, int32_t count, int slot) {
  if (slot == 3) return;
  const double weight = kSlotWeight[slot];
  double ink = ctx.counters.inkOutsidePaper;
  for (int32_t i = 0; i < count; ++i)
    if (dots[i] != 0) ink += static_cast<double>(dots[i]) * weight;
  ctx.counters.inkOutsidePaper = ink;
}

int32_t inkEstimateValue(double inkOutsidePaper) {
  double v = inkOutsidePaper * kInkScale;
  // Clamped to the 32-bit range before the truncating conversion.
  if (!(v < 2147483647.0)) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  return static_cast<int32_t>(v);
}

void emitInkEstimate(OutputContext& ctx) {
  CommandPacket packet{};
  putLe32(packet.paramBuffer, 0);
  putLe32(packet.paramBuffer + 4, inkEstimateValue(ctx.counters.inkOutsidePaper));
  setPacketHeader(packet, 'v', 8);
  emitCommand(ctx, packet);
}

}  // namespace inkweave
