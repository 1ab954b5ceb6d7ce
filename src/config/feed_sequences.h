// Feed and advance series per print mode, and the per-plane head geometry.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

// The eight series of the page's print mode.
void loadFeedSequences(OutputContext& ctx);
// headOffset of every plane.
void loadHeadOffsets(OutputContext& ctx);
// headColumnOffset for the job, from borderless.
void loadHeadColumnOffsets(OutputContext& ctx);

// Initial feed of the page start by print mode, in rows: the first feed
// carries twice this much together with the rows above the first data.
extern const int16_t kInitialFeed[16];

}  // namespace inkweave
