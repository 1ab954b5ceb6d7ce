// Page-edge feed control: the feed and advance tables in force and the head
// rows a pass finishes, which change near the top and bottom of the paper.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;
struct PassPlan;

const int16_t* chooseFeedSteps(OutputContext& ctx, int32_t position);
const int16_t* chooseLineSteps(const OutputContext& ctx, int32_t position);
// Head rows 0 .. L-1 of the pass are finished once it is composed. Near the
// bottom edge it may cut the pass to 64 rows or shift the scan window once.
int16_t releaseLimit(OutputContext& ctx, PassPlan& plan);

}  // namespace inkweave
