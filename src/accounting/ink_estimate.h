// Out-of-paper ink estimate of borderless pages.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

// Paper rectangle of the page and a zero estimate.
void initInkEstimate(OutputContext& ctx);
// The paper's columns (inclusive) on a row; an empty span (left > right)
// when the row lies above or below the paper.
struct PaperColumns {
  int32_t left;
  int32_t right;
};
PaperColumns paperColumnsOf(const OutputContext& ctx, int32_t row);
// A placed byte of `dots` dots at (column, row) through head slot `slot`.
void addOutsideDots(OutputContext& ctx, int32_t dots, int32_t column, int32_t row, int slot);
// Bytes placed beside the paper through head slot `slot`, one after the
// other: dots[i] dots each, added as addOutsideDots adds them.
void addOutsideDotRun(OutputContext& ctx, const uint8_t* dots, int32_t count, int slot);
// The scaled estimate as a 32-bit value, as "v" carries it.
int32_t inkEstimateValue(double inkOutsidePaper);
void emitInkEstimate(OutputContext& ctx);

}  // namespace inkweave
