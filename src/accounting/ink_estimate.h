// Out-of-paper ink estimate of borderless pages.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

// Paper rectangle of the page and a zero estimate.
void initInkEstimate(OutputContext& ctx);
// A placed byte of `dots` dots at (column, row) through head slot `slot`.
void addOutsideDots(OutputContext& ctx, int32_t dots, int32_t column, int32_t row, int slot);
// The scaled estimate as a 32-bit value, as "v" carries it.
int32_t inkEstimateValue(double inkOutsidePaper);
void emitInkEstimate(OutputContext& ctx);

}  // namespace inkweave
