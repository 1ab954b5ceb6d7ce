#include "accounting/dot_counters.h"

#include <algorithm>

#include "commands/envelope.h"
#include "config/print_modes.h"
#include "interface/context.h"
#include "passes/pass_plan.h"

namespace inkweave {
namespace {

constexpr int kBandsPerSegment = 10;
constexpr int kMaxSegments = kCounterBands / kBandsPerSegment;

// Report value by quality index (rows 1-3) and density class; only media
// indexes 0, 1 and 10 count dots, and all three use these values.
constexpr uint8_t kBandReportValue[4][3] = {{0, 0, 0}, {0, 1, 2}, {0, 3, 5}, {0, 4, 6}};

uint8_t bandReportValue(int32_t qualityIndex, int32_t mediaIndex, int densityClass) {
  if (!countsDots(mediaIndex) || qualityIndex < 1 || qualityIndex > 3) return 0;
  return kBandReportValue[qualityIndex][densityClass];
}

}  // namespace

void clearBandDots(OutputContext& ctx) {
  for (auto& band : ctx.counters.bandDots)
    for (uint32_t& cell : band) cell = 0;
}

void clearPassBlockDots(OutputContext& ctx) {
  for (auto& group : ctx.counters.passBlockDots)
    for (uint16_t& counter : group) counter = 0;
}

void addPassDots(OutputContext& ctx, const int32_t* dots, int32_t count, int32_t firstBlock, int32_t band, int slot,
                 uint8_t flags) {
  // Blocks past the counters' columns are not counted.
  const int32_t from = std::max(firstBlock, 0);
  const int32_t to = std::min(firstBlock + count, kCounterBlocks);
  if ((flags & kCountDuty) != 0) {
    uint16_t* const counters = ctx.counters.passBlockDots[slot == 3 ? 0 : 1];
    // Counts are never negative: adding every one, 0 too, leaves the
    // counters as adding the others would, with no branch on the data.
    for (int32_t block = from; block < to; ++block) {
      counters[block] = static_cast<uint16_t>(counters[block] + dots[block - firstBlock]);
    }
  }
  // Rows past the last band are not counted.
  if ((flags & kCountBands) != 0 && slot == 3 && band >= 0 && band < kCounterBands) {
    uint32_t* const counters = ctx.counters.bandDots[band];
    for (int32_t block = from; block < to; ++block) counters[block] += static_cast<uint32_t>(dots[block - firstBlock]);
  }
}

int16_t blackDutyExceeded(const OutputContext& ctx, const PassPlan& plan) {
  if (ctx.page.blackDutyCheck == 0 || plan.height == 128) return 0;
  for (uint16_t counter : ctx.counters.passBlockDots[0])
    if (counter >= 37616) return 1;
  return 0;
}

void emitBandReport(OutputContext& ctx) {
  int32_t segments = (ctx.intake.curLine + 1119) / 1120;
  if (segments > kMaxSegments) segments = kMaxSegments;
  for (int32_t k = 0; k < segments; ++k) {
    uint32_t most = 0;
    for (int b = 0; b < kBandsPerSegment; ++b)
      for (uint32_t cell : ctx.counters.bandDots[k * kBandsPerSegment + b])
        if (cell > most) most = cell;
    const int densityClass = most >= 8960 ? 2 : most >= 5800 ? 1 : 0;
    CommandPacket packet{};
    packet.paramBuffer[0] = static_cast<uint8_t>(k & 0xFF);
    packet.paramBuffer[1] = bandReportValue(ctx.job.qualityIndex, ctx.job.mediaIndex, densityClass);
    setPacketHeader(packet, 'l', 2);
    emitCommand(ctx, packet);
  }
}

}  // namespace inkweave
