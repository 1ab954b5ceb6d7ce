#include "heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inkweave::host {

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Setting either one fixes both: the threshold for separate mappings no
  // longer moves with the sizes freed.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace inkweave::host
