#include "interface/memory.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace inkweave {

#ifdef INKWEAVE_FAULT_INJECTION
AllocationProbe& allocationProbe() {
  // Test build only. One probe per thread: contexts used by different
  // threads count and fail their own allocations.
  static thread_local AllocationProbe probe;
  return probe;
}

namespace {
bool probeRefuses() {
  AllocationProbe& probe = allocationProbe();
  ++probe.allocations;
  if (probe.failAt == 0) return false;
  return probe.failAllAfter ? probe.allocations >= probe.failAt : probe.allocations == probe.failAt;
}
}  // namespace
#endif

namespace {

void* allocate(int32_t size, bool cleared) {
  if (size <= 0) return nullptr;
#ifdef INKWEAVE_FAULT_INJECTION
  if (probeRefuses()) return nullptr;
#endif
#if defined(_WIN32)
  HGLOBAL handle = GlobalAlloc(cleared ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE, static_cast<SIZE_T>(size));
  if (handle == nullptr) return nullptr;
  void* address = GlobalLock(handle);
  if (address == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
#else
  void* address = cleared ? std::calloc(1, static_cast<size_t>(size)) : std::malloc(static_cast<size_t>(size));
  if (address == nullptr) return nullptr;
#endif
#ifdef INKWEAVE_FAULT_INJECTION
  ++allocationProbe().liveBlocks;
  if (!cleared) std::memset(address, 0xA5, static_cast<size_t>(size));
#endif
  return address;
}

}  // namespace

void* allocBlock(int32_t size) { return allocate(size, true); }

void* allocUnclearedBlock(int32_t size) { return allocate(size, false); }

void releaseRaw(void* block) {
  if (block == nullptr) return;
#if defined(_WIN32)
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
#else
  std::free(block);
#endif
#ifdef INKWEAVE_FAULT_INJECTION
  --allocationProbe().liveBlocks;
#endif
}

void copyBytes(const void* source, void* destination, int32_t count) {
  if (source == nullptr || destination == nullptr || source == destination || count <= 0) return;
  // memmove gives the result of a copy through a separate buffer in every
  // case of overlap, which is what callers rely on.
  std::memmove(destination, source, static_cast<size_t>(count));
}

}  // namespace inkweave
