// The generic pass scheduler of the multi-pass modes, and the plan and
// buffer operations every scheduler shares.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// One step of the generic scheduler on an empty plan.
void genericPassStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

void buildEmptyPlan(const OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
void passExtent(const OutputContext& ctx, PassPlan& plan);
// The one-bit buffers of every slot the pass prints; false, with the
// delivery's allocationFailed set, when one could not be had.
bool allocatePassBuffers(OutputContext& ctx, const PassPlan& plan, PassBuffers& buffers);
void releasePassBuffers(PassBuffers& buffers);
int16_t anyDataPlaced(const OutputContext& ctx, const PassPlan& plan);

}  // namespace inkweave
