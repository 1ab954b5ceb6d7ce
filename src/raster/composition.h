// Pass composition: the one-bit raster of a sweep, built from the stored rows
// through the pass masks, in the byte order of the sweep's direction.
#pragma once

#include <cstdint>

#include "accounting/ink_estimate.h"
#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// Dot column of a slot's nozzle column for a row parity and direction.
int16_t columnOffset(const OutputContext& ctx, int slot, int parity, int32_t direction);

// The dots beside the paper of one composed row, for the ink estimate: the
// row's stored bytes [first, first + count) at `bits` bits per pixel, whose
// output bytes are out[0], out[1], ... (stored byte k is field k % bits,
// from the high end, of output byte k / bits - first / bits), each stored
// byte's dots written to dots[] in the order the head meets them (rising
// columns forward, falling in reverse), those whose column lies inside the
// paper's columns left out. Returns how many were written; dots needs room
// for count + 4.
int32_t gatherOutsideDots(const uint8_t* out, int32_t first, int32_t count, int bits, bool reverse, PaperColumns paper,
                          uint8_t* dots);

// Composes the planned pass into its buffers and counts its dots: rows
// plan.firstRow to plan.lastRow (plan.blackLastRow for plane 3) at
// plan.position. Afterwards the stored rows above plan.releaseRows
// (plan.blackReleaseRows for plane 3), which no later pass needs, are
// emptied. Sets slotUsed and colourUsed to what the pass really prints.
void composePass(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

}  // namespace inkweave
