// Memory held by the module during a benchmark's job. The module obtains its
// memory through calloc and malloc and returns it through free (its memory
// routines' platform layer outside Windows); where the linker can wrap those
// calls, the page benchmark counts the bytes of every block alive between
// start and stop. Elsewhere nothing is counted.
#pragma once

#include <cstdint>

namespace inkweave::bench {

// Starts counting from zero bytes held.
void startCounting();
// Stops counting; the most bytes held at once since startCounting(), or -1
// when this build does not count.
int64_t stopCounting();

}  // namespace inkweave::bench
