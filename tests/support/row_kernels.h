// The composition kernel sets a test runs through: the portable kernels and,
// where the processor has them, the SSSE3 ones.
#pragma once

#include <vector>

#include "raster/row_composer.h"

namespace inkweave::test {

inline std::vector<const RowKernels*> rowKernelSets() {
  std::vector<const RowKernels*> sets = {&portableRowKernels()};
  if (const RowKernels* fast = ssse3RowKernels()) sets.push_back(fast);
  return sets;
}

}  // namespace inkweave::test
