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
  if ((ctx.edge.edgeFeedFlags & kEdgeFinal) != 0) sendFinalEdgeCommand(ctx);

  // The first feed carries the rows above the first line with data and the
  // mode's fixed amounts.
  ctx.head.pendingFeed = 2 * (kInitialFeed[ctx.page.printMode] + ctx.intake.curLine);
  if (ctx.job.borderless != 1) ctx.head.pendingFeed += 236;
  if (isSpecialPaperSize(ctx.job.paperSize)) ctx.head.pendingFeed += 236;
  ctx.head.lastDataLine = ctx.intake.curLine;

  if (ctx.job.borderless == 1 && ctx.edge.topEdgeLimit / 2 > ctx.intake.curLine) {
    if (ctx.intake.curLine != 0) ctx.edge.topEdgeLimit += 2 * ctx.intake.curLine;
    ctx.head.passPhase = 0;
    ctx.head.feedIndex = 0;
    ctx.head.position = ctx.page.topFeedSteps[0] / 2 - ctx.page.headNozzles + ctx.intake.curLine;
    ctx.head.rowsToNextPass = static_cast<int16_t>(ctx.page.topFeedSteps[0] / 2);
  } else {
    ctx.head.position = ctx.page.feedSteps[0] / 2 - ctx.page.headNozzles + ctx.intake.curLine;
  }
  if (ctx.page.traits->scheduler == PassScheduler::TableStep)
    ctx.head.position += 5;
  else
    ctx.head.position += ctx.page.headNozzles - ctx.page.lastNozzle - 1;
  ctx.head.pageStartPending = 0;
  ctx.head.tableSelectPosition = ctx.head.position;
}

void catchUpPasses(OutputContext& ctx, int32_t lineMultiplier) {
  const int32_t gap = ctx.intake.curLine - ctx.head.lastDataLine;
  ctx.head.lastDataLine = ctx.intake.curLine;
  if (gap <= lineMultiplier) return;
  // Run the steps that the skipped rows complete, before this line is stored.
  int32_t g = ctx.head.rowsSincePass - lineMultiplier + gap;
  while (ctx.head.rowsToNextPass <= g && ctx.delivery.allocationFailed == 0) {
    const int32_t due = ctx.head.rowsToNextPass;
    runPassStep(ctx);
    g -= due;
  }
  ctx.head.rowsSincePass = static_cast<int16_t>(g);
}

void runDuePasses(OutputContext& ctx) {
  if (ctx.intake.lineHadData == 1) ctx.head.rowsSincePass = static_cast<int16_t>(ctx.head.rowsSincePass + lineMultiplierOf(ctx));
  while (ctx.head.rowsSincePass == ctx.head.rowsToNextPass && ctx.delivery.allocationFailed == 0) runPassStep(ctx);
}

int16_t drainPasses(OutputContext& ctx) {
  while (ctx.page.headOffset[2] + ctx.intake.curLine + 128 > ctx.head.position) {
    const int16_t result = runPassStep(ctx);
    if (result != 0) return result;
    if (ctx.delivery.allocationFailed != 0) return static_cast<int16_t>(OUTPUT_NO_MEMORY);
  }
  return 0;
}

int16_t runPassStep(OutputContext& ctx) {
  PassPlan plan;
  PassBuffers buffers;
  buildEmptyPlan(ctx, plan, buffers);
  switch (ctx.page.traits->scheduler) {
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
