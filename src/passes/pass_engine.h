// The pass engine's entry points: page start, catch-up, pass steps, drain.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

void startPage(OutputContext& ctx);
void catchUpPasses(OutputContext& ctx, int32_t lineMultiplier);
// One pass step; 0, or OUTPUT_NO_MEMORY when pass buffers could not be had.
int16_t runPassStep(OutputContext& ctx);
// Pass steps after each line, while the rows received match the rows asked for.
void runDuePasses(OutputContext& ctx);
// Pass steps until every stored row has been printed.
int16_t drainPasses(OutputContext& ctx);

}  // namespace inkweave
