#include "passes/pass_engine.h"

#include <initializer_list>

#include "commands/control_commands.h"
#include "config/edge_setup.h"
#include "config/feed_sequences.h"
#include "config/mode_traits.h"
#include "config/print_modes.h"
#include "interface/context.h"
#include "passes/generic_scheduler.h"
#include "passes/wide_head.h"
#include "raster/line_intake.h"

namespace inkweave {
void startPage(OutputContext& ctx) {
  for (const char letter : {'H', 'a', 'd', 'h', 'b', 'r', 'f'}) sendCommand(ctx, static_cast<uint8_t>(letter));
  if ((ctx.edgeFeedFlags & kEdgeFinal) != 0) sendFinalEdgeCommand(ctx);

  // The first feed carries the rows above the first line with data and the
  // mode's fixed amounts.
  ctx.pendingFeed = 2 * (kInitialFeed[ctx.printMode] + ctx.curLine);
  if (ctx.borderless != 1) ctx.pendingFeed += 236;
  if (isSpecialPaperSize(ctx.paperSize)) ctx.pendingFeed += 236;
  ctx.lastDataLine = ctx.curLine;

  if (ctx.borderless == 1 && ctx.topEdgeLimit / 2 > ctx.curLine) {
    if (ctx.curLine != 0) ctx.topEdgeLimit += 2 * ctx.curLine;
    ctx.passPhase = 0;
    ctx.feedIndex = 0;
    ctx.position = ctx.topFeedSteps[0] / 2 - ctx.headNozzles + ctx.curLine;
    ctx.rowsToNextPass = static_cast<int16_t>(ctx.topFeedSteps[0] / 2);
  } else {
    ctx.position = ctx.feedSteps[0] / 2 - ctx.headNozzles + ctx.curLine;
  }
  if (ctx.traits->scheduler == PassScheduler::TableStep)
    ctx.position += 5;
  else
    ctx.position += ctx.headNozzles - ctx.lastNozzle - 1;
  ctx.pageStartPending = 0;
  ctx.tableSelectPosition = ctx.position;
}

void catchUpPasses(OutputContext& ctx, int32_t lineMultiplier) {
  const int32_t gap = ctx.curLine - ctx.lastDataLine;
  ctx.lastDataLine = ctx.curLine;
  if (gap <= lineMultiplier) return;
  // Run the steps that the skipped rows complete, before this line is stored.
  int32_t g = ctx.rowsSincePass - lineMultiplier + gap;
  while (ctx.rowsToNextPass <= g && ctx.allocationFailed == 0) {
    const int32_t due = ctx.rowsToNextPass;
    runPassStep(ctx);
    g -= due;
  }
  ctx.rowsSincePass = static_cast<int16_t>(g);
}

void runDuePasses(OutputContext& ctx) {
  if (ctx.lineHadData == 1) ctx.rowsSincePass = static_cast<int16_t>(ctx.rowsSincePass + lineMultiplierOf(ctx));
  while (ctx.rowsSincePass == ctx.rowsToNextPass && ctx.allocationFailed == 0) runPassStep(ctx);
}

int16_t drainPasses(OutputContext& ctx) {
  while (ctx.headOffset[2] + ctx.curLine + 128 > ctx.position) {
    const int16_t result = runPassStep(ctx);
    if (result != 0) return result;
    if (ctx.allocationFailed != 0) return static_cast<int16_t>(OUTPUT_NO_MEMORY);
  }
  return 0;
}

int16_t runPassStep(OutputContext& ctx) {
  PassPlan plan;
  PassBuffers buffers;
  buildEmptyPlan(ctx, plan, buffers);
  switch (ctx.traits->scheduler) {
    case PassScheduler::WideHead:
      return wideStep(ctx, plan, buffers);
    case PassScheduler::TableStep:
      return mode2Step(ctx, plan, buffers);
    case PassScheduler::Generic:
      break;
  }
  return genericPassStep(ctx, plan, buffers);
}

}  // namespace inkweave
