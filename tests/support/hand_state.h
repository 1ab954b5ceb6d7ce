// States no host can reach cheaply, set by hand for the unit tests of one
// internal step (a classifier, a release limit, a command writer): where the
// head stands in the pass cycle, the page-edge latches, the rows held in the
// band store. Each helper sets what it names and nothing else; the head goes
// through the head-motion verbs where one exists.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interface/context.h"

namespace inkweave::test {

// The head at `position` (in rows) at one place of the pass cycle, on a page
// whose first data has arrived.
struct HeadAt {
  int32_t position = 0;
  int16_t feedIndex = 0;
  int16_t passPhase = 0;
};
void placeHead(OutputContext& ctx, const HeadAt& at);

// The feed not yet sent is `units`.
void setPendingFeed(OutputContext& ctx, int32_t units);
// The next pass goes in `direction` (0 forward, 1 reverse); the page must
// print both ways.
void setDirection(OutputContext& ctx, int32_t direction);

// The page-edge latches and pass counter as a page part-way through its
// edge zones leaves them. The flags and the anchors a zone moves when it
// begins stay the page's unless given.
struct EdgeLatches {
  std::optional<uint8_t> flags = std::nullopt;
  int16_t bottomActive = 0;
  int16_t finalArmed = 0;
  int16_t finalActive = 0;  // the scan window has moved to head rows 0-119
  int32_t tailActive = 0;
  int32_t tailDone = 0;
  int32_t passCounter = 0;
  std::optional<int32_t> bottomStart = std::nullopt;
  std::optional<int32_t> tailStart = std::nullopt;
};
void setEdgeLatches(OutputContext& ctx, const EdgeLatches& latches);

// The page prints in `mode`, with the mode's traits row bound to it.
void bindPrintMode(OutputContext& ctx, int32_t mode);

// Absolute row `row` of `plane` holds `count` bytes of `value` from byte
// `firstByte` of the line on (value 0: the row counts as data but places no
// dot). The plane's band store must be allocated.
void storeRow(OutputContext& ctx, int plane, int32_t row, int16_t count, uint8_t value, int16_t firstByte = 0);
// Row `row` of `plane` holds the given bytes from byte 0 on.
void storeRow(OutputContext& ctx, int plane, int32_t row, const std::vector<uint8_t>& bytes);
// Whether absolute row `row` of `plane` holds stored bytes.
bool rowStored(OutputContext& ctx, int plane, int32_t row);

}  // namespace inkweave::test
