// Black dot counters: per-pass column blocks for the duty split of dense
// sweeps, and per-page bands for the density report.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

// What a composed byte's dots are counted for (addPassDots' flags).
inline constexpr uint8_t kCountDuty = 1;     // the pass's column blocks (plane 3)
inline constexpr uint8_t kCountBands = 2;    // the page's bands (plane 3)
inline constexpr uint8_t kCountOutside = 4;  // the ink estimate (other planes)

// Zeroes the page's band counters.
void clearBandDots(OutputContext& ctx);

// Zeroes the per-pass column-block counters before a 320-row pass.
void clearPassBlockDots(OutputContext& ctx);

// Counts the dots a row placed in `count` column blocks from `firstBlock` on
// (dots[k] >= 0 in block firstBlock + k): in the pass's column blocks and, for the
// black slot, in the page's band.
void addPassDots(OutputContext& ctx, const int32_t* dots, int32_t count, int32_t firstBlock, int32_t band, int slot,
                 uint8_t flags);

struct PassPlan;
// 1 when some column block of the 320-row pass holds more black dots than the
// head may fire in one sweep.
int16_t blackDutyExceeded(const OutputContext& ctx, const PassPlan& plan);

// The "l" commands of the page's density report.
void emitBandReport(OutputContext& ctx);

}  // namespace inkweave
