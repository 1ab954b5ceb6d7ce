// Line intake: trims each plane's run of a host line and stores it in the
// band store row where that plane's nozzles will meet it.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

namespace inkweave {

struct OutputContext;

// 0, or -1 (OUTPUT_BAD_LINE) when a plane's run is malformed; a refused line
// changes nothing.
int16_t storeHostLine(OutputContext& ctx, const PlaneLineSet& line, int32_t lineMultiplier);

// Line multiplier: 2 in the two-row modes, else 1.
int32_t lineMultiplierOf(const OutputContext& ctx);

}  // namespace inkweave
