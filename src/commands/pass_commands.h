// The commands of one emitted pass: feed, geometry "o", head slots "p",
// phase "i" (print mode 10) and the run-length coded raster "s".
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;
struct OutputChunk;

// Sends the pass. When raster data finds no space the rest of the pass is
// left out and the delivery's allocationFailed tells the producing call.
// `feed` goes out first, when it is not zero.
void emitPass(OutputContext& ctx, const PassPlan& plan, const PassBuffers& buffers, const DueFeed& feed);
int16_t passBlockCount(const PassPlan& plan, const OutputContext& ctx, int32_t direction);
// Run-length codes one column block at the chunk's cursor; returns its bytes.
int32_t compressBlock(OutputChunk& chunk, const uint8_t* source, int32_t rowsPerParity, bool last);

}  // namespace inkweave
