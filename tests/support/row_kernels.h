// The composition kernel sets tests run through.
#pragma once

#include <vector>

#include "raster/row_composer.h"

namespace inkweave::test {

// Every set the processor runs: the portable kernels and, where the
// processor has them, the SSSE3 and AVX2 ones.
inline std::vector<const RowKernels*> rowKernelSets() {
  std::vector<const RowKernels*> sets = {&portableRowKernels()};
  if (const RowKernels* fast = ssse3RowKernels()) sets.push_back(fast);
  if (const RowKernels* fastest = avx2RowKernels()) sets.push_back(fastest);
  return sets;
}

// The sets whole pages are printed with: the portable kernels and the ones
// a context chooses, when they differ.
inline std::vector<const RowKernels*> pageKernelSets() {
  std::vector<const RowKernels*> sets = {&portableRowKernels()};
  if (&bestRowKernels() != sets.front()) sets.push_back(&bestRowKernels());
  return sets;
}

}  // namespace inkweave::test
