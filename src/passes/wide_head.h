// Schedulers of the wide-head modes: print modes 0, 1, 11 and 12 (wideStep)
// and print mode 2 (mode2Step). Before each step they look at the rows ahead
// and choose between moving on, a 128-row pass of every plane and a 320-row
// pass of plane 3 alone.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

int16_t classifyWide(OutputContext& ctx, PassPlan& plan);
int16_t wideStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
int16_t classifyMode2(OutputContext& ctx, PassPlan& plan);
int16_t mode2Step(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
// Emits a composed 320-row pass as two sweeps at one paper position: even
// head rows first (with the pending feed), then odd ones.
void splitDenseSweep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

}  // namespace inkweave
