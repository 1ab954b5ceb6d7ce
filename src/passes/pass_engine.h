// The pass engine's entry points: page start, catch-up, pass steps, drain.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

void startPage(OutputContext& ctx);
void catchUpPasses(OutputContext& ctx);
// One pass step. An allocation that fails sets the delivery's
// allocationFailed, the one error channel of the producing calls.
void runPassStep(OutputContext& ctx);
// Pass steps after each line, while the rows received match the rows asked for.
void runDuePasses(OutputContext& ctx);
// Pass steps until every stored row has been printed, or an allocation fails.
void drainPasses(OutputContext& ctx);

}  // namespace inkweave
