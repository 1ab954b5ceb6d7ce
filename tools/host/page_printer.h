// One page of a picture through an open job: every line of the printable
// area top to bottom, the picture's visible rows turned into the mode's
// planes by separation and halftoning on the way. Rows are made one at a
// time, or a few ahead in other threads; nothing of the page is held whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "inks.h"
#include "job_driver.h"
#include "mode_facts.h"
#include "picture_source.h"
#include "placement.h"

namespace inkweave::host {

// Where a page's time goes, in seconds, added up over the pages it is given
// to: making the picture's rows (scaling, turning, drawing), separating them
// into inks, halftoning them to the mode's levels (diffusion, then packing
// the levels into the planes' bytes), and the library's work on the lines
// (its deliveries' writing not included: see PrinterJob). Where threads of
// their own make the rows, each stage's time is the time its threads spent
// working on it, their waits left out (for the rows' pictures, separation,
// diffusion and packing, which threads share side by side, the mean over
// them): the stages overlap then, and a stage's time is how long it holds
// up the page at most. `wall` is the pages' time from start to end, and `waiting` the
// part of it the library's thread spent waiting for rows: with the rows made
// ahead, the host holds up the page by that much.
struct PageTimings {
  double picture = 0;
  double separation = 0;
  double halftoning = 0;  // diffusion and packing
  double diffusion = 0;
  double packing = 0;
  double library = 0;
  double wall = 0;
  double waiting = 0;
};

struct PageOptions {
  InkOrder inks = kDefaultInks;
  // Called after each line with the number of lines sent so far.
  std::function<void(int32_t linesSent, int32_t lineCount)> onLine;
  // Checked before each line: once it is set the page stops there and
  // printPage returns false.
  const std::atomic<bool>* stop = nullptr;
  // Added to when set.
  PageTimings* timings = nullptr;
  // Makes the picture's rows in other threads while the library works on
  // the lines before them; the bytes are the same either way.
  bool pipelined = false;
  // Threads that make the rows when pipelined: one halftones them in turn,
  // the others read and separate them for it, each every so many rows; 1
  // makes them whole in one thread, 0 takes as many as rowThreads() says the
  // processors allow.
  int32_t threads = 0;
  // Of those threads, the ones that diffuse each row's segments side by
  // side (SeparatorOptions::segments), when the rows are diffused in parts:
  // 0 takes 2 in modes with four-bit planes where there are at least 4
  // threads, else 1 (lighter rows lose to the hand-overs between segments
  // what a second thread saves).
  int32_t diffusionThreads = 0;
  // Halftones each row in parts side by side (SeparatorOptions::parted).
  bool partedHalftoning = true;
};

// Starts a page on the job, sends its lines and ends it. The picture covers
// `placement`; `source` is sized to the placement's width and height (null
// prints a blank page). Returns true when every line was sent; a stopped page
// is ended all the same, so the stream stays whole.
bool printPage(PrinterJob& job, const PrintFacts& facts, const Placement& placement, RowSource* source,
               const PageOptions& options);

}  // namespace inkweave::host
