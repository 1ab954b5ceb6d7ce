// Line intake: trims each plane's run of a host line and stores it in the
// band store row where that plane's nozzles will meet it.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

namespace inkweave {

struct OutputContext;

// 0, or -1 (OUTPUT_BAD_LINE) when a plane's run is malformed; a refused line
// changes nothing.
int16_t storeHostLine(OutputContext& ctx, const PlaneLineSet& line);
// A page starts at line 0 with the mask random sequence from its seed.
void startLineIntake(OutputContext& ctx);

// Narrows pixels [first, first + count) to its first and last non-blank
// pixels; -1 for a null run, a negative start or count, or an end past 32767.
int16_t trimPixels(const uint8_t* data, int bits, int32_t& first, int32_t& count);
// Trims a run to the bytes that hold its non-blank pixels: first becomes the
// lead byte's index and count the number of inner bytes; lead 0 = blank.
int16_t trimToBytes(const uint8_t* data, int bits, int32_t& first, int32_t& count, uint8_t& lead, uint8_t& tail);


}  // namespace inkweave
