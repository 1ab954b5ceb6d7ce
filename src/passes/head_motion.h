// Head motion: the only writer of the head record. Schedulers say how the
// head and the paper move through these verbs; everything else only reads
// ctx.head.
#pragma once

#include <cstdint>

#include "passes/pass_plan.h"

namespace inkweave {

struct OutputContext;

// A job starts with no page waiting for its first data.
void resetHeadForJob(OutputContext& ctx);
// A new page: nothing fed, head at row 0, phase, feed index and direction 0,
// the page start pending; the first step waits for one table step (320 rows
// for the table-step scheduler). Reads the page's feed series.
void resetHeadForPage(OutputContext& ctx);
// The page's first data line has arrived: the first feed carries the rows
// above it and the mode's fixed amounts, and the head is placed so that its
// first pass reaches that line.
void placeHeadAtFirstData(OutputContext& ctx);

// Adds paper feed, in feed units, to what goes out before the next pass.
void addFeed(OutputContext& ctx, int32_t units);
// Takes the feed due before a pass; `first` tells whether it is the page's
// first feed command. Leaves nothing pending.
DueFeed takePendingFeed(OutputContext& ctx);

// Moves the head `rows` rows down the page (negative: back up).
void moveHead(OutputContext& ctx, int32_t rows);
void setPassPhase(OutputContext& ctx, int32_t phase);
// Moves phase and feed index on by one pass of the cycle.
void nextPassOfCycle(OutputContext& ctx);
// The next pass goes the other way, unless the page prints one way only.
void turnHeadAround(OutputContext& ctx);

// Feeds the step of `table` at the feed index and keeps the table as the one
// in force.
void feedByTable(OutputContext& ctx, const int16_t* table);
// Keeps the tables in force without feeding.
void setFeedTable(OutputContext& ctx, const int16_t* table);
void setAdvanceTable(OutputContext& ctx, const int16_t* table);
// The next table choice looks at the head's present position.
void markTableSelectPosition(OutputContext& ctx);

// The next pass is due once `rows` further rows have arrived.
void waitForRows(OutputContext& ctx, int32_t rows);
// Rows that arrived since the last pass.
void countRows(OutputContext& ctx, int32_t rows);
void setRowsSincePass(OutputContext& ctx, int32_t rows);
// The line just stored held data: the catch-up measures gaps from it.
void markDataLine(OutputContext& ctx);

}  // namespace inkweave
