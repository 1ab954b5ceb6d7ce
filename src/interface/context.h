// The context: all state of one output context in one zero-filled record.
// Field groups follow the subsystems that own them.
#pragma once

#include <cstdint>

#include "interface/call_order.h"
#include "interface/chunk_chain.h"
#include "raster/band_store.h"

namespace inkweave {

struct ModeTraits;

inline constexpr int kPlanes = 7;
inline constexpr int kSeriesLength = 16;
inline constexpr int32_t kNoPrintMode = 17;
inline constexpr int kCounterBlocks = 39;  // 160-pixel column blocks, up to pixel 6239
inline constexpr int kCounterBands = 130;  // 112-row bands

struct OutputContext {
  // Print mode and mode parameters (job level first, then page level).
  int32_t mediaIndex;
  int16_t mediaCode;
  int32_t qualityIndex;
  int16_t paperSize;
  int16_t borderless;
  int32_t colourJob;
  int32_t printMode;
  const ModeTraits* traits;  // kModeTraits row of printMode, bound with it per page
  int16_t planeBits[kPlanes];
  int16_t passCount;
  int16_t passClassCode;
  int16_t columnBlockWidth;
  int32_t unidirectional;
  int16_t headNozzles;
  int16_t firstNozzle;
  int16_t lastNozzle;
  int16_t modeParamA;
  int16_t modeParamB;
  uint16_t hostQParam;
  int16_t blackDutyCheck;
  int16_t dotCountEnabled;
  const uint8_t* randomTable;
  const uint8_t* popcountTable;

  // Step series and head offsets, in feed units (half rows).
  int16_t feedSteps[kSeriesLength];
  int16_t topFeedSteps[kSeriesLength];
  int16_t bottomFeedSteps[kSeriesLength];
  int16_t finalFeedSteps[kSeriesLength];
  int16_t lineSteps[kSeriesLength];
  int16_t topLineSteps[kSeriesLength];
  int16_t bottomLineSteps[kSeriesLength];
  int16_t finalLineSteps[kSeriesLength];
  int16_t headOffset[kPlanes];
  int16_t headColumnOffset[kPlanes][2][2];  // [plane][row parity][direction], quarter dots

  // Page-edge control: flags, thresholds (feed units) and latches.
  uint8_t edgeFeedFlags;
  int32_t topEdgeLimit;
  int32_t bottomEdgeStart;
  int32_t finalEdgeStart;
  int32_t tailStart;
  int16_t bottomEdgeActive;
  int16_t finalEdgeActive;
  int16_t finalEdgeArmed;
  int32_t tailActive;
  int32_t tailDone;
  int32_t edgePassCounter;

  // Band stores.
  BandStore bandStores[kPlanes];
  int16_t rowBytes[kPlanes];
  int16_t ringRows[kPlanes];

  // Line intake.
  int16_t lineHadData;
  uint32_t maskSeed;

  // Pass engine.
  int16_t pageStartPending;
  int16_t firstFeedPending;
  int32_t pendingFeed;  // kept in 32 bits; split into several feed commands when needed
  int32_t curLine;
  int32_t lastDataLine;
  int16_t rowsSincePass;
  int16_t rowsToNextPass;
  int32_t position;
  int32_t tableSelectPosition;
  int32_t direction;
  int16_t passPhase;
  int16_t feedIndex;
  const int16_t* currentFeedSteps;
  const int16_t* currentLineSteps;

  // Dot accounting.
  uint16_t passBlockDots[5][kCounterBlocks];
  uint32_t bandDots[kCounterBands][kCounterBlocks];
  double inkOutsidePaper;
  int16_t paperRect[4];  // left, right, top, bottom (inclusive)

  // Call order.
  CallOrderState* callOrder;

  // Command envelope.
  int16_t modelCode;

  // Output delivery.
  int16_t outputPending;
  DeliveryRecord* deliveryRecord;
  ChunkListEntry* entryBlock;
  OutputChunk firstChunk;
  OutputChunk* currentChunk;
  // Set when any allocation of the current producing call failed: the call
  // then reports OUTPUT_NO_MEMORY and delivers nothing.
  int16_t allocationFailed;

  // Scheduling as it was before three mends, for tests that compare both: 0 in
  // every context a host opens.
  uint8_t unmendedScheduling;
};

// Bits of unmendedScheduling.
inline constexpr uint8_t kBlankStepsSkipEdges = 1;    // blank steps take no edge decisions
inline constexpr uint8_t kMode2MovesWithoutCheck = 2;  // mode-2 moves may drop a pass
inline constexpr uint8_t kMode2StepsPastData = 4;      // a mode-2 table step may pass the first data

}  // namespace inkweave
