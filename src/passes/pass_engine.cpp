/*
 * Turns arriving lines into head steps by comparing the rows received with the rows the last step
 * asked for. catchUpPasses settles a gap of skipped rows, runDuePasses counts the current line,
 * and drainPasses runs on without new lines. startPage comes first, as it sets the line from which
 * gaps are measured.
 */
#include "passes/pass_engine.h"

#include <initializer_list>

#include "commands/control_commands.h"
#include "config/edge_setup.h"
#include "config/feed_sequences.h"
#include "config/mode_traits.h"
#include "config/print_modes.h"
#include "interface/context.h"
#include "passes/edge_control.h"
#include "passes/generic_scheduler.h"
#include "passes/head_motion.h"
#include "passes/wide_head.h"
#include "raster/line_intake.h"

namespace inkweave {
void startPage(OutputContext& ctx) {
  for (const char letter : {'H', 'a', 'd', 'h', 'b', 'r', 'f'}) sendCommand(ctx, static_cast<uint8_t>(letter));
  if ((ctx.edge.edgeFeedFlags & kEdgeFinal) != 0) sendFinalEdgeCommand(ctx);

  // Placement tests the top zone, so it must precede the shift of that zone's end.
  placeHeadAtFirstData(ctx);
  shiftTopEdgeToFirstData(ctx);
}

void catchUpPasses(OutputContext& ctx) {
  const int32_t lineMultiplier = ctx.page.rowsPerLine;
  const int32_t gap = ctx.intake.curLine - ctx.head.lastDataLine;
  markDataLine(ctx);
  if (gap <= lineMultiplier) return;
  // Run the steps that the skipped rows complete, before this line is stored.
  int32_t g = ctx.head.rowsSincePass - lineMultiplier + gap;
  while (ctx.head.rowsToNextPass <= g && ctx.delivery.allocationFailed == 0) {
    // Read before the step, which sets a new wait. With 59 rows in hand and waits of 32, one step
    // runs and 27 rows remain.
    const int32_t due = ctx.head.rowsToNextPass;
    runPassStep(ctx);
    g -= due;
  }
  setRowsSincePass(ctx, g);
}

void runDuePasses(OutputContext& ctx) {
  // A failed wide step sets no new wait, so only allocationFailed ends the loop below.
  if (ctx.intake.lineHadData == 1) countRows(ctx, ctx.page.rowsPerLine);
  while (ctx.head.rowsSincePass == ctx.head.rowsToNextPass && ctx.delivery.allocationFailed == 0) runPassStep(ctx);
}

void drainPasses(OutputContext& ctx) {
  while (ctx.page.headOffset[2] + ctx.intake.curLine + 128 > ctx.head.position && ctx.delivery.allocationFailed == 0)
    runPassStep(ctx);
}

void runPassStep(OutputContext& ctx) {
  PassPlan plan;
  PassBuffers buffers;
  buildEmptyPlan(ctx, plan, buffers);
  switch (ctx.page.traits->scheduler) {
    case PassScheduler::WideHead:
      wideStep(ctx, plan, buffers);
      return;
    case PassScheduler::TableStep:
      mode2Step(ctx, plan, buffers);
      return;
    case PassScheduler::Generic:
      break;
  }
  genericPassStep(ctx, plan, buffers);
}

}  // namespace inkweave
