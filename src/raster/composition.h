// Pass composition: the one-bit raster of a sweep, built from the stored rows
// through the pass masks, in the byte order of the sweep's direction.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// Dot column of a slot's nozzle column for a row parity and direction.
int16_t columnOffset(const OutputContext& ctx, int slot, int parity, int32_t direction);

// Composes the planned pass into its buffers, counts its dots and empties
// the rows no later pass needs.
void composePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

}  // namespace inkweave
