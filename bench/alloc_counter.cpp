#include "alloc_counter.h"

#include <cstddef>

#ifdef INKWEAVE_BENCH_WRAP_ALLOC
#include <malloc.h>

// The linker sends the module's calls of calloc, malloc and free here
// (-Wl,--wrap); the originals are reached through __real_.
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace {
bool counting = false;
int64_t held = 0;
int64_t peak = 0;

void* counted(void* block) {
  if (counting && block != nullptr) {
    held += static_cast<int64_t>(malloc_usable_size(block));
    if (held > peak) peak = held;
  }
  return block;
}
}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) { return counted(__real_calloc(count, size)); }

extern "C" void* __wrap_malloc(size_t size) { return counted(__real_malloc(size)); }

extern "C" void __wrap_free(void* block) {
  if (counting && block != nullptr) held -= static_cast<int64_t>(malloc_usable_size(block));
  __real_free(block);
}

namespace inkweave::bench {

void startCounting() {
  held = 0;
  peak = 0;
  counting = true;
}

int64_t stopCounting() {
  counting = false;
  return peak;
}

}  // namespace inkweave::bench

#else

namespace inkweave::bench {

void startCounting() {}
int64_t stopCounting() { return -1; }

}  // namespace inkweave::bench

#endif
