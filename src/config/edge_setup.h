// Page-edge feed setup: which edge phases a page uses and where they begin.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;

inline constexpr uint8_t kEdgeTop = 1;
inline constexpr uint8_t kEdgeBottom = 2;
inline constexpr uint8_t kEdgeFinal = 4;
inline constexpr int32_t kEdgeNever = 0x7FFF;

// Flags, thresholds (feed units) and cleared latches for the page.
void setupEdgeFeed(OutputContext& ctx);

}  // namespace inkweave
