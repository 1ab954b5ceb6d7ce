// The heap of a program that prints: the library takes a page's pass buffers
// and frees them step by step, a few hundred kilobytes at a time. The C
// library's default gives memory at the top of the heap back to the system
// as soon as 128 KB of it are free, and so takes it back, zeroed page by
// page, at the next step; a printing program keeps it instead.
#pragma once

namespace inkweave::host {

// Keeps up to 64 MB of freed memory for the program's next allocations, and
// serves blocks of up to 32 MB from the heap. Call once at the start of a
// program, before it allocates much; does nothing where the C library has no
// such settings.
void keepFreedMemory();

}  // namespace inkweave::host
