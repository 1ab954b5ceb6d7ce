// Page-edge feed setup: which edge phases a page uses and where they begin.
#pragma once

#include <cstdint>

namespace inkweave {

struct OutputContext;
struct EdgeRecord;

inline constexpr uint8_t kEdgeTop = 1;
inline constexpr uint8_t kEdgeBottom = 2;
inline constexpr uint8_t kEdgeFinal = 4;
inline constexpr int32_t kEdgeNever = 0x7FFF;

// The page's edge flags and thresholds (feed units), latches cleared, from
// its media, paper, borderless setting and print mode. The pass counter is
// left 0; passes/edge_control.cpp keeps the running one.
EdgeRecord edgeSetupFor(const OutputContext& ctx);

}  // namespace inkweave
