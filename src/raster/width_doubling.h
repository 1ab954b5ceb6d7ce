// Width doubling of one-bit rows: every pixel becomes two adjacent pixels,
// so each stored byte becomes two, the first from its high nibble.
#pragma once

#include <cstdint>

namespace inkweave {

// Writes the doubled bytes of from[0 .. count) to to[0 .. 2 * count).
using WidthDoubler = void (*)(const uint8_t* from, int32_t count, uint8_t* to);

// One table lookup per byte.
void doubleWidthPortable(const uint8_t* from, int32_t count, uint8_t* to);
// Sixteen bytes a step with SSSE3 shuffles where the build has them; the
// portable doubler's bytes either way. Callers check the processor first.
void doubleWidthSsse3(const uint8_t* from, int32_t count, uint8_t* to);

}  // namespace inkweave
