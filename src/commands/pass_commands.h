// The commands of one emitted pass: feed, geometry "o", head slots "p",
// phase "i" (print mode 10) and the run-length coded raster "s".
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;
struct OutputChunk;

// Sends the pass; 0, or OUTPUT_NO_MEMORY when raster data found no space.
int16_t emitPass(OutputContext& ctx, const PassPlan& plan, const PassBuffers& buffers);
int16_t passBlockCount(const PassPlan& plan, const OutputContext& ctx, int32_t direction);
// Run-length codes one column block at the chunk's cursor; returns its bytes.
int32_t compressBlock(OutputChunk& chunk, const uint8_t* source, int32_t rowsPerParity, bool last);

}  // namespace inkweave
