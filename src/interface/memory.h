// Memory routines: the only way the module obtains, frees and copies memory.
// Every block is zero-filled (but those asked for uncleared) and stays locked
// from allocation to release, so lock and unlock change nothing; they
// bracket each use of a block all the same, which keeps the code valid for
// movable memory.
#pragma once

#include <cstdint>

namespace inkweave {

// A zero-filled block of `size` bytes, locked; null when size <= 0 or when
// memory runs out.
void* allocBlock(int32_t size);

// A block as allocBlock gives, with its bytes left as they are: for large
// buffers whose every byte that is read is written first. The test build
// fills it with a pattern, so that a byte read before it is written shows.
void* allocUnclearedBlock(int32_t size);

// Frees the block whose address `var` holds and clears `var`. Null is ignored.
void releaseRaw(void* block);
template <class T>
inline void releaseBlock(T*& var) {
  if (var != nullptr) {
    releaseRaw(const_cast<void*>(static_cast<const void*>(var)));
    var = nullptr;
  }
}

template <class T>
inline T* lockBlock(T* block) {
  return block;
}
template <class T>
inline void unlockBlock(T*) {}

// Typed allocation of one zero-filled record.
template <class T>
inline T* allocRecord() {
  return static_cast<T*>(allocBlock(static_cast<int32_t>(sizeof(T))));
}

// Copies `count` bytes from `source` to `destination` (source first), as
// through a separate buffer when the two overlap. Nothing happens for a null
// address, equal addresses or a count of 0 or less.
void copyBytes(const void* source, void* destination, int32_t count);

#ifdef INKWEAVE_FAULT_INJECTION
// Allocation probe of the test build: counts allocations and live blocks and
// can make one chosen allocation fail. Each thread has a probe of its own,
// which sees the allocations and releases made on that thread.
struct AllocationProbe {
  int64_t allocations = 0;  // successful and failed calls with size > 0
  int64_t failAt = 0;       // 1-based number of the allocation to fail; 0 = none
  bool failAllAfter = false;  // fail every allocation from failAt on
  int64_t liveBlocks = 0;
};
AllocationProbe& allocationProbe();
#endif

}  // namespace inkweave
