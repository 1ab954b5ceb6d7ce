// Pixel runs of host lines and the drops they call for, without a test
// framework: the pixel levels a run holds, random runs, the drops a run
// calls for and the drops a decoded stream puts on paper per plane. Shared
// by the page tests, the CUPS driver's tests and the round-trip fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/pass_masks.h"
#include "stream_decoder.h"

namespace inkweave::test {

// One plane's run of a host line: packed pixels from pixel 0.
struct PlaneRun {
  std::vector<uint8_t> bytes;
  int16_t width = 0;
};

// Level of pixel x of a run of `bits` bits per pixel.
inline int levelAt(const PlaneRun& run, int bits, int32_t x) {
  const int32_t ppb = 8 / bits;
  return (run.bytes[static_cast<size_t>(x / ppb)] >> (8 - bits * (static_cast<int>(x % ppb) + 1))) &
         ((1 << bits) - 1);
}

// A run of random pixel levels (0 with probability `blank`) in pixels
// [from, to) of a plane of `bits` bits per pixel.
inline PlaneRun randomRun(std::mt19937& rng, int bits, int32_t from, int32_t to, double blank) {
  PlaneRun run;
  const int32_t ppb = 8 / bits;
  run.width = static_cast<int16_t>(to);
  run.bytes.assign(static_cast<size_t>((to + ppb - 1) / ppb), 0);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::uniform_int_distribution<int> level(1, (1 << bits) - 1);
  for (int32_t x = from; x < to; ++x) {
    if (coin(rng) < blank) continue;
    const int shift = 8 - bits * (static_cast<int>(x % ppb) + 1);
    run.bytes[static_cast<size_t>(x / ppb)] |= static_cast<uint8_t>(level(rng) << shift);
  }
  return run;
}

// Drops a plane's run calls for over a whole pass cycle of the mode.
inline int64_t dropsCalledFor(int32_t mode, int bits, int plane, const PlaneRun& run) {
  int64_t drops = 0;
  for (int32_t x = 0; x < run.width; ++x) {
    const int level = levelAt(run, bits, x);
    if (level != 0) drops += dropsPerCycle(mode, bits, plane, level, 0);
  }
  return drops;
}

// Head slot of a decoded entry: slot codes 1-3 are slots 0-2, or 4-6 in
// modes 9 and 10 and in the upper-slot passes of modes 4 and 8; slot code 0
// is the black slot.
inline int slotOfEntry(int32_t mode, const decoder::Pass& pass, const decoder::Entry& entry) {
  if (entry.slotCode == 0) return 3;
  const bool upperSlots = mode == 9 || mode == 10 || ((mode == 4 || mode == 8) && pass.slotGroup == 1);
  return entry.slotCode - 1 + (upperSlots ? 4 : 0);
}

// Plane printed through a head slot.
inline int planeOfSlot(int32_t mode, int slot) { return (slot >= 4 && mode != 9 && mode != 10) ? slot - 4 : slot; }

// Drops per plane in a decoded stream.
inline std::array<int64_t, 7> printedDrops(int32_t mode, const decoder::Stream& stream) {
  std::array<int64_t, 7> printed{};
  for (const decoder::Pass& pass : stream.passes)
    for (const decoder::Entry& entry : pass.entries)
      printed[static_cast<size_t>(planeOfSlot(mode, slotOfEntry(mode, pass, entry)))] += entry.dots;
  return printed;
}

// Printer dots per host pixel drop: the two-row modes print every host line
// on two rows, colour on both and black split between them, and at quality
// index 1 double its width too.
inline int64_t rowFactor(int32_t mode, int plane) {
  if (mode == 0 || mode == 11) return plane == 3 ? 1 : 2;
  if (mode == 1 || mode == 12) return plane == 3 ? 2 : 4;
  return 1;
}

}  // namespace inkweave::test
