// The generic pass scheduler of the multi-pass modes, and the plan and
// buffer operations every scheduler shares.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// One step of the generic scheduler on an empty plan.
int16_t genericPassStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

void buildEmptyPlan(const OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
void passExtent(OutputContext& ctx, PassPlan& plan);
int16_t allocatePassBuffers(OutputContext& ctx, const PassPlan& plan, PassBuffers& buffers);
void releasePassBuffers(PassBuffers& buffers);
int16_t anyDataPlaced(const OutputContext& ctx, const PassPlan& plan);

}  // namespace inkweave
