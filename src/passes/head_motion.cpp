/*
 * Tracks two motions separately: where the head stands on the page, in rows, and how much paper
 * feed is still owed, in half rows. Steps add to the debt, and takePendingFeed empties it when a
 * pass is emitted, so steps that print nothing add up into one later feed. waitForRows and
 * countRows keep the counts that decide when the next step runs.
 */
#include "passes/head_motion.h"

#include "config/feed_sequences.h"
#include "config/mode_traits.h"
#include "config/print_modes.h"
#include "interface/context.h"
#include "passes/edge_control.h"

namespace inkweave {

void resetHeadForJob(OutputContext& ctx) { ctx.head.pageStartPending = 0; }

void resetHeadForPage(OutputContext& ctx) {
  HeadRecord& head = ctx.head;
  head.pendingFeed = 0;
  head.firstFeedPending = 1;
  head.lastDataLine = 0;
  head.pageStartPending = 1;
  head.rowsSincePass = 0;
  const bool tableStep = ctx.page.traits->scheduler == PassScheduler::TableStep;
  head.rowsToNextPass = static_cast<int16_t>(tableStep ? 320 : ctx.page.feedSteps[0] / 2);
  head.position = 0;
  head.passPhase = 0;
  head.feedIndex = 0;
  head.direction = 0;
}

void placeHeadAtFirstData(OutputContext& ctx) {
  HeadRecord& head = ctx.head;
  const PageRecord& page = ctx.page;
  const int32_t line = ctx.intake.curLine;
  // Assigned, not added, so an earlier pending amount is dropped; doubling turns rows into feed
  // units.
  head.pendingFeed = 2 * (kInitialFeed[page.printMode] + line);
  if (ctx.job.borderless != 1) head.pendingFeed += 236;
  if (isSpecialPaperSize(ctx.job.paperSize)) head.pendingFeed += 236;
  head.lastDataLine = line;

  // Within the top edge zone the page starts on the top table.
  if (firstDataInTopZone(ctx)) {
    head.passPhase = 0;
    head.feedIndex = 0;
    head.position = page.topFeedSteps[0] / 2 - page.headNozzles + line;
    head.rowsToNextPass = static_cast<int16_t>(page.topFeedSteps[0] / 2);
  } else {
    head.position = page.feedSteps[0] / 2 - page.headNozzles + line;
  }
  if (page.traits->scheduler == PassScheduler::TableStep)
    head.position += 5;
  else
    head.position += page.headNozzles - page.lastNozzle - 1;
  head.pageStartPending = 0;
  head.tableSelectPosition = head.position;
}

void addFeed(OutputContext& ctx, int32_t units) { ctx.head.pendingFeed += units; }

DueFeed takePendingFeed(OutputContext& ctx) {
  const DueFeed due{ctx.head.pendingFeed, ctx.head.firstFeedPending != 0};
  // A zero feed leaves the mark set for the next feed that moves paper.
  if (due.units != 0) ctx.head.firstFeedPending = 0;
  ctx.head.pendingFeed = 0;
  return due;
}

void moveHead(OutputContext& ctx, int32_t rows) { ctx.head.position += rows; }

void setPassPhase(OutputContext& ctx, int32_t phase) { ctx.head.passPhase = static_cast<int16_t>(phase); }

// The two can differ, since setPassPhase changes the phase alone.
void nextPassOfCycle(OutputContext& ctx) {
  ctx.head.feedIndex = static_cast<int16_t>((ctx.head.feedIndex + 1) % ctx.page.passCount);
  ctx.head.passPhase = static_cast<int16_t>((ctx.head.passPhase + 1) % ctx.page.passCount);
}

void turnHeadAround(OutputContext& ctx) {
  if (ctx.page.unidirectional == 0) ctx.head.direction = 1 - ctx.head.direction;
}

void feedByTable(OutputContext& ctx, const int16_t* table) {
  ctx.head.currentFeedSteps = table;
  ctx.head.pendingFeed += table[ctx.head.feedIndex];
}

void setFeedTable(OutputContext& ctx, const int16_t* table) { ctx.head.currentFeedSteps = table; }

void setAdvanceTable(OutputContext& ctx, const int16_t* table) { ctx.head.currentLineSteps = table; }

void markTableSelectPosition(OutputContext& ctx) { ctx.head.tableSelectPosition = ctx.head.position; }

// A wait of 0 rows makes the next step due at once in runDuePasses.
void waitForRows(OutputContext& ctx, int32_t rows) {
  ctx.head.rowsSincePass = 0;
  ctx.head.rowsToNextPass = static_cast<int16_t>(rows);
}

void countRows(OutputContext& ctx, int32_t rows) {
  ctx.head.rowsSincePass = static_cast<int16_t>(ctx.head.rowsSincePass + rows);
}

void setRowsSincePass(OutputContext& ctx, int32_t rows) { ctx.head.rowsSincePass = static_cast<int16_t>(rows); }

void markDataLine(OutputContext& ctx) { ctx.head.lastDataLine = ctx.intake.curLine; }

}  // namespace inkweave
