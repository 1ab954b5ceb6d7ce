// Line intake: trims each plane's run of a host line and stores it in the
// band store row where that plane's nozzles will meet it.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

#include "interface/context.h"

namespace inkweave {

struct OutputContext;

// A plane's run after trimming, ready to be stored.
struct TrimmedRun {
  const uint8_t* data;
  int32_t firstByte;
  int32_t innerCount;
  uint8_t lead;  // 0: nothing to store
  uint8_t tail;
};

// A host line checked and trimmed, plane by plane (planes the mode does not
// print stay empty).
struct TrimmedLine {
  int32_t row;  // printer row of the line
  bool hasData;
  TrimmedRun runs[kPlanes];
};

// Checks and trims every plane's run of a host line; 0, or -1
// (OUTPUT_BAD_LINE) when a run is malformed or the line number out of range.
// Changes nothing, so a refused line leaves the context as it was.
[[nodiscard]] int16_t trimHostLine(const OutputContext& ctx, const PlaneLineSet& line, TrimmedLine& trimmed);
// The line becomes the current one.
void beginLine(OutputContext& ctx, const TrimmedLine& trimmed);
// Stores every plane's run in the band store row where that plane's nozzles
// will meet it, and the second row of the two-row modes.
void storeLine(OutputContext& ctx, const TrimmedLine& trimmed);
// A page starts at line 0 with the mask random sequence from its seed.
void startLineIntake(OutputContext& ctx);

// Narrows pixels [first, first + count) to its first and last non-blank
// pixels; -1 for a null run, a negative start or count, or an end past 32767.
[[nodiscard]] int16_t trimPixels(const uint8_t* data, int bits, int32_t& first, int32_t& count);
// Trims a run to the bytes that hold its non-blank pixels: first becomes the
// lead byte's index and count the number of inner bytes; lead 0 = blank.
[[nodiscard]] int16_t trimToBytes(const uint8_t* data, int bits, int32_t& first, int32_t& count, uint8_t& lead, uint8_t& tail);


}  // namespace inkweave
