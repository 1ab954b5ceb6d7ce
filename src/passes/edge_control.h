// Page-edge feed control: the feed and advance tables in force, the head
// rows a pass finishes, and the cut or move of a pass near the bottom of the
// paper. The only writer of the edge record.
#pragma once

#include <cstdint>

#include "interface/context.h"

namespace inkweave {

struct PassPlan;

// The page's edge flags and thresholds, latches cleared.
void startPageEdges(OutputContext& ctx);
// Whether a borderless page's first data (the current line) lies within the
// top zone: the page then starts on the top table.
inline bool firstDataInTopZone(const OutputContext& ctx) {
  return ctx.job.borderless == 1 && ctx.edge.topEdgeLimit / 2 > ctx.intake.curLine;
}
// When it does, the zone's end moves down by the rows above that data.
void shiftTopEdgeToFirstData(OutputContext& ctx);
// One more pass since the current zone began.
void countEdgePass(OutputContext& ctx);

// The feed table for a step with the head at `position`. The tail's own
// table is taken once, by the first step after the tail is done.
const int16_t* takeFeedSteps(OutputContext& ctx, int32_t position);
// The advance table for a step with the head at `position`.
const int16_t* lineStepsAt(const OutputContext& ctx, int32_t position);

// Decides, before the pass is composed, which head rows it finishes
// (plan.releaseRows, plan.blackReleaseRows) and plane 3's last row; takes
// the page-edge decisions on the way, which may latch a zone, cut the pass
// to its lower 64 rows or move the scan window and head once. Blank steps
// call it too, so that the edge state follows the paper.
void decideReleaseRows(OutputContext& ctx, PassPlan& plan);

// The scan window: the mode's nozzle rows, or head rows 0-119 once the final
// edge has moved the window.
inline int16_t activeFirstNozzle(const OutputContext& ctx) {
  return ctx.edge.finalEdgeActive != 0 ? int16_t{0} : ctx.page.firstNozzle;
}
inline int16_t activeLastNozzle(const OutputContext& ctx) {
  return ctx.edge.finalEdgeActive != 0 ? int16_t{119} : ctx.page.lastNozzle;
}

}  // namespace inkweave
