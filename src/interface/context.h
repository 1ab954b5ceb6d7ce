// The context: all state of one output context in one zero-filled record,
// one sub-record per concern. Each sub-record names the file that writes it.
#pragma once

#include <cstdint>

#include "interface/call_order.h"
#include "interface/chunk_chain.h"
#include "raster/band_store.h"

namespace inkweave {

struct ModeTraits;
struct RowKernels;

inline constexpr int kPlanes = 7;
inline constexpr int kSeriesLength = 16;
inline constexpr int32_t kNoPrintMode = 17;
inline constexpr int kCounterBlocks = 39;  // 160-pixel column blocks, up to pixel 6239
inline constexpr int kCounterBands = 130;  // 112-row bands

// Settings of the job, written once by OutputInitTwo (print_modes.cpp,
// feed_sequences.cpp and operations.cpp, each its own fields).
struct JobRecord {
  int32_t mediaIndex;
  int16_t mediaCode;
  int32_t qualityIndex;
  int16_t paperSize;
  int16_t borderless;
  int16_t modelCode;
  const uint8_t* randomTable;
  const uint8_t* popcountTable;
  const RowKernels* rowKernels;  // the composition kernels this processor runs best
  int16_t headColumnOffset[kPlanes][2][2];  // [plane][row parity][direction], quarter dots
};

// The page's print mode and what follows from it, written by OutputInitPart
// (print_modes.cpp; the series and head offsets by feed_sequences.cpp) and
// read-only while the page prints.
struct PageRecord {
  int32_t colourJob;
  int32_t printMode;
  const ModeTraits* traits;  // kModeTraits row of printMode, bound with it
  int16_t planeBits[kPlanes];
  int16_t passCount;
  int16_t passClassCode;
  int16_t columnBlockWidth;
  int32_t unidirectional;
  int16_t rowsPerLine;   // printer rows per host line: 2 in the two-row modes
  int16_t widthDoubled;  // every pixel stored twice as wide
  int16_t headNozzles;
  int16_t firstNozzle;  // the mode's scan window; see activeFirstNozzle()
  int16_t lastNozzle;
  int16_t modeParamA;
  int16_t modeParamB;
  uint16_t hostQParam;
  int16_t blackDutyCheck;
  int16_t dotCountEnabled;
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
};

// Page-edge control: flags, thresholds (feed units) and latches. Written only
// by passes/edge_control.cpp.
struct EdgeRecord {
  uint8_t edgeFeedFlags;
  int32_t topEdgeLimit;
  int32_t bottomEdgeStart;
  int32_t finalEdgeStart;
  int32_t tailStart;
  int16_t bottomEdgeActive;
  int16_t finalEdgeActive;  // also: the scan window has moved to head rows 0-119
  int16_t finalEdgeArmed;
  int32_t tailActive;
  int32_t tailDone;
  int32_t edgePassCounter;
};

// Band stores. Written only by raster/band_store.cpp.
struct StoreRecord {
  BandStore bandStores[kPlanes];
  int16_t rowBytes[kPlanes];
  int16_t ringRows[kPlanes];
};

// Line intake. Written only by raster/line_intake.cpp.
struct IntakeRecord {
  int32_t curLine;  // printer row of the line being stored
  int16_t lineHadData;
  uint32_t maskSeed;
};

// The head and the paper: where the next pass prints, its phase and
// direction, and the feed not yet sent. Written only by
// passes/head_motion.cpp.
struct HeadRecord {
  int16_t pageStartPending;
  int16_t firstFeedPending;
  int32_t pendingFeed;  // kept in 32 bits; split into several feed commands when needed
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
};

// Dot accounting: dot_counters.cpp owns the dot counts, ink_estimate.cpp the
// estimate.
struct CounterRecord {
  uint16_t passBlockDots[5][kCounterBlocks];
  uint32_t bandDots[kCounterBands][kCounterBlocks];
  double inkOutsidePaper;
  int16_t paperRect[4];  // left, right, top, bottom (inclusive)
};

// Output delivery. Written only by interface/chunk_chain.cpp.
struct DeliveryState {
  int16_t outputPending;
  DeliveryRecord* deliveryRecord;
  ChunkListEntry* entryBlock;
  OutputChunk firstChunk;
  OutputChunk* currentChunk;
  // Set when any allocation of the current producing call failed: the call
  // then reports OUTPUT_NO_MEMORY and delivers nothing. The one error channel
  // of the producing calls.
  int16_t allocationFailed;
};

struct OutputContext {
  JobRecord job;
  PageRecord page;
  EdgeRecord edge;
  StoreRecord stores;
  IntakeRecord intake;
  HeadRecord head;
  CounterRecord counters;
  DeliveryState delivery;
  CallOrderState* callOrder;  // call_order.cpp

  // Scheduling as it was before three mends, for tests that compare both: 0 in
  // every context a host opens.
  uint8_t unmendedScheduling;
};

// Bits of unmendedScheduling.
inline constexpr uint8_t kBlankStepsSkipEdges = 1;    // blank steps take no edge decisions
inline constexpr uint8_t kMode2MovesWithoutCheck = 2;  // mode-2 moves may drop a pass
inline constexpr uint8_t kMode2StepsPastData = 4;      // a mode-2 table step may pass the first data

}  // namespace inkweave
