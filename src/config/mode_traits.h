// Per-mode traits: what sets each print mode's pass building, scheduling and
// commands apart, one row per mode, read instead of tests on the mode number.
#pragma once

#include <cstdint>

namespace inkweave {

// The routine that plans and runs each pass step of a page.
enum class PassScheduler : uint8_t {
  Generic,    // fixed feed series, masked passes
  WideHead,   // wide-head classifier
  TableStep,  // mode 2: table steps between 320-row and 128-row passes
};

struct ModeTraits {
  // Which routine plans and runs the pass steps; the table-step scheduler
  // also starts the head 5 rows down, waits 320 rows for its first pass and
  // gives the black plane of its 128-row passes extra rows.
  PassScheduler scheduler;
  // Even passes print through slots 0-3, odd passes through slots 4-6; the
  // one-bit planes print in the even passes only, so their cycle is halved.
  bool alternatingSlotGroups;
  // Every plane prints through slots 4-6; the mode command's last flag is 1.
  bool upperSlotGroup;
  // After a pass the head moves on by the line step, and only when the feed
  // step is not zero, instead of by the feed step.
  bool advanceByLineStep;
  // The mode command's first byte is 2, as on borderless pages.
  bool modeByteAsBorderless;
  // Multi-bit planes of the mode have per-pass mask arrays.
  bool passMasks;
  // Each pass sends the phase command after its head-slot commands.
  bool sendsPhase;
  // Columns added to the start and end of a reverse pass.
  int16_t reverseColumnShift;
  // Divides the fixed column margins of the pass geometry and block count.
  int32_t columnDivisor;
  // Prints in one direction only at quality index 3 on media other than
  // index 0.
  bool unidirectionalAtTopQuality;
  // Ring rows added to each plane's head offset: how many rows past its
  // first nozzle a plane's band store holds.
  int16_t ringAddend;
  // Rows code of slot 3's "p" commands: in passes 128 rows high, and in
  // passes of any other height.
  uint8_t blackRowsCodeAt128;
  uint8_t blackRowsCode;
  // Row of the top-edge limit table; -1 for the modes without edge control.
  int8_t topEdgeRow;
  // Edge constants: head rows of the top release test, the top release
  // base, and the tail's end margin.
  int16_t edgeTopRows;
  int16_t edgeTopBase;
  int16_t edgeTailMargin;

  // The wide-head schedulers' modes: empty passes are planned 320 rows high
  // and without pass masks.
  constexpr bool wideHead() const { return scheduler != PassScheduler::Generic; }
};

inline constexpr int kModeTraitCount = 16;

// Columns in field order: scheduler, alternatingSlotGroups,
// upperSlotGroup, advanceByLineStep, modeByteAsBorderless, passMasks,
// sendsPhase, reverseColumnShift, columnDivisor, unidirectionalAtTopQuality,
// ringAddend, blackRowsCodeAt128, blackRowsCode, topEdgeRow, edgeTopRows,
// edgeTopBase, edgeTailMargin. Mode 14 is never selected; its row holds the
// defaults.
inline constexpr ModeTraits kModeTraits[kModeTraitCount] = {
    /* 0 */ {PassScheduler::WideHead, false, false, false, false, false, false, 0, 4, false, 320, 9, 0, -1, 120, 60, 40},
    /* 1 */ {PassScheduler::WideHead, false, false, false, false, false, false, 0, 2, false, 320, 9, 0, -1, 120, 60, 40},
    /* 2 */ {PassScheduler::TableStep, false, false, false, false, true, false, 0, 2, false, 448, 12, 0, -1, 120, 60, 40},
    /* 3 */ {PassScheduler::Generic, false, false, false, false, true, false, 0, 2, false, 128, 11, 11, -1, 120, 60, 40},
    /* 4 */ {PassScheduler::Generic, true, false, false, false, true, false, 0, 2, false, 128, 11, 11, -1, 120, 60, 40},
    /* 5 */ {PassScheduler::Generic, false, false, false, true, true, false, 0, 2, false, 128, 11, 11, 1, 120, 60, 40},
    /* 6 */ {PassScheduler::Generic, false, false, false, true, true, false, 0, 2, false, 128, 11, 11, 2, 120, 60, 50},
    /* 7 */ {PassScheduler::Generic, false, false, false, false, true, false, 0, 2, false, 128, 11, 11, -1, 120, 60, 40},
    /* 8 */ {PassScheduler::Generic, true, false, false, false, true, false, 0, 2, false, 128, 11, 11, 1, 120, 60, 40},
    /* 9 */ {PassScheduler::Generic, false, true, true, true, true, false, 0, 2, false, 128, 11, 11, 3, 120, 60, 50},
    /* 10 */ {PassScheduler::Generic, false, true, true, true, true, true, 1, 2, false, 128, 11, 11, 4, 120, 60, 50},
    /* 11 */ {PassScheduler::WideHead, false, false, false, false, true, false, 0, 4, false, 320, 0, 0, -1, 120, 60, 40},
    /* 12 */ {PassScheduler::WideHead, false, false, false, false, true, false, 0, 2, false, 320, 0, 0, -1, 120, 60, 40},
    /* 13 */ {PassScheduler::Generic, false, false, false, false, true, false, 0, 2, true, 320, 0, 0, -1, 120, 60, 40},
    /* 14 */ {PassScheduler::Generic, false, false, false, false, true, false, 0, 2, false, 128, 11, 11, -1, 120, 60, 40},
    /* 15 */ {PassScheduler::Generic, false, false, false, true, true, false, 0, 2, false, 128, 11, 11, 0, 128, 60, 0},
};

// The traits of a print mode, 0-15; any other number (17 marks settings
// without a print mode) has the defaults of the unused row 14.
constexpr const ModeTraits& modeTraits(int32_t printMode) {
  return printMode >= 0 && printMode < 16 ? kModeTraits[static_cast<unsigned>(printMode)] : kModeTraits[14];
}

}  // namespace inkweave
