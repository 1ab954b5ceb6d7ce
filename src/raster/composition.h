// Pass composition: the one-bit raster of a sweep, built from the stored rows
// through the pass masks, in the byte order of the sweep's direction.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// Dot column of a slot's nozzle column for a row parity and direction.
int16_t columnOffset(const OutputContext& ctx, int slot, int parity, int32_t direction);

// Composes the planned pass into its buffers and counts its dots: rows
// plan.firstRow to plan.lastRow (plan.blackLastRow for plane 3) at
// plan.position. Afterwards the stored rows above plan.releaseRows
// (plan.blackReleaseRows for plane 3), which no later pass needs, are
// emptied. Sets slotUsed and colourUsed to what the pass really prints.
void composePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

}  // namespace inkweave
