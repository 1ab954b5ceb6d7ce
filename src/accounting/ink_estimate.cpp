#include "accounting/ink_estimate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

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

// Sums dot counts onto a total that stays within one binade [2^e, 2^(e+1)):
// there the doubles are the multiples of one unit, and adding a count's
// weight p moves the total by the same whole number of units whatever the
// total, the rounding of total + p depending only on p's part below the
// unit. Summing those steps as integers and adding them once gives, exactly,
// the double the one-at-a-time sum ends at. A step that would leave the
// binade, or whose rounding is a tie (then the total's own last bit
// decides), ends the stretch; returns the index of the first count not
// added.
constexpr int32_t kBinadeRunMinimum = 64;        // shorter runs are not worth the step table
constexpr double kBinadeTotalLimit = 0x1p60;      // steps stay far below 2^62
constexpr int64_t kStopStep = int64_t{1} << 59;  // larger than any binade's room

// 2^e as a double, for the exponents of normal numbers.
double powerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

int32_t sumWithinBinade(double& ink, double weight, const uint8_t* dots, int32_t from, int32_t count) {
  // ink (at least 1, below 2^60) lies in [2^(exponent - 1), 2^exponent).
  const int exponent = static_cast<int>((std::bit_cast<uint64_t>(ink) >> 52) & 0x7FF) - 1022;
  const double unit = powerOfTwo(exponent - 53);
  const double top = powerOfTwo(exponent);
  const auto room = static_cast<int64_t>((top - ink) / unit);  // units until the binade ends
  // Counts above eight (more dots than a byte holds) stop the stretch too.
  int64_t steps[256];
  std::fill(std::begin(steps), std::end(steps), kStopStep);
  const double perUnit = powerOfTwo(53 - exponent);
  for (int d = 0; d <= 8; ++d) {
    const double units = static_cast<double>(d) * weight * perUnit;  // exact: scaled by a power of two
    if (!(units < 0x1p58)) continue;
    const auto whole = static_cast<int64_t>(units);  // not negative: truncation is the floor
    const double below = units - static_cast<double>(whole);
    if (below != 0.5) steps[d] = whole + (below > 0.5 ? 1 : 0);
  }
  int64_t sum = 0;
  int32_t i = from;
  // Eight counts at a time while their steps keep the total in the binade.
  for (; i + 8 <= count; i += 8) {
    const int64_t eight = (steps[dots[i]] + steps[dots[i + 1]]) + (steps[dots[i + 2]] + steps[dots[i + 3]]) +
                          (steps[dots[i + 4]] + steps[dots[i + 5]]) + (steps[dots[i + 6]] + steps[dots[i + 7]]);
    if (sum + eight >= room) break;
    sum += eight;
  }
  for (; i < count; ++i) {
    const int64_t next = sum + steps[dots[i]];
    if (next >= room) break;
    sum = next;
  }
  ink += static_cast<double>(sum) * unit;  // a multiple of the unit below top: exact
  return i;
}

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
  int32_t i = 0;
  // Long runs are summed a binade at a time (sumWithinBinade); short ones,
  // and whatever a binade's sum leaves, one dot count at a time.
  while (i < count) {
    if (count - i >= kBinadeRunMinimum && ink >= 1.0 && ink < kBinadeTotalLimit) {
      i = sumWithinBinade(ink, weight, dots, i, count);
      if (i >= count) break;
    }
    if (dots[i] != 0) ink += static_cast<double>(dots[i]) * weight;
    ++i;
  }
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
