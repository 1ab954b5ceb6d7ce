// Schedulers of the wide-head modes: print modes 0, 1, 11 and 12 (wideStep)
// and print mode 2 (mode2Step). Before each step they look at the rows ahead
// and choose between moving on, a 128-row pass of every plane and a 320-row
// pass of plane 3 alone.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// What classifyWide finds under the head, and so what wideStep does.
enum class WideKind : int16_t {
  // Head row 0 holds no data: move on to the first row with data, at most
  // 320 rows, without printing.
  MoveToData = 0,
  // Data at head row 0 and data of the other planes beginning before head
  // row 256: a 128-row pass of every plane.
  AllPlanesPass = 1,
  // Data at head row 0 and data of the other planes beginning at head row
  // 256 or later: a 320-row pass of plane 3, moved back so that it ends
  // where the other planes' data begins.
  BlackBeforeColour = 2,
  // Data at head row 0 and no data of the other planes within the rows
  // looked at: a 320-row pass of plane 3.
  BlackPass = 3,
};

// What classifyMode2 finds under the head, and so what mode2Step does.
enum class Mode2Kind : int16_t {
  // No data within reach, or the first data at head row 320 or later: move
  // on by 320 rows less a phase-0 table step and the margin, without
  // printing.
  NothingInReach = 0,
  // The data begins too far ahead for a pass now: move on by one table
  // step and the margin without printing.
  TableStep = 1,
  // Data of the other planes in the near zone: a 128-row pass of every
  // plane through the two-pass masks.
  MaskedPass = 2,
  // Plane 3 with data of the other planes only in the far zone: a 320-row
  // pass of plane 3 placed before that data.
  BlackBeforeFarColour = 3,
  // Plane-3 data close ahead and no data of the other planes in the near
  // zone: move on to it, or, when it begins at head row 0, a 320-row pass of
  // plane 3.
  BlackAhead = 4,
};

WideKind classifyWide(const OutputContext& ctx, PassPlan& plan);
void wideStep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
Mode2Kind classifyMode2(const OutputContext& ctx, PassPlan& plan);
void mode2Step(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);
// Emits a composed 320-row pass as two sweeps at one paper position: even
// head rows first (with the pending feed), then odd ones.
void splitDenseSweep(OutputContext& ctx, PassPlan& plan, PassBuffers& buffers);

}  // namespace inkweave
