// The drop counting of tests/support/runs.h under the names the round-trip
// fuzz target and the CUPS driver's tests include it by. New code includes
// "support/runs.h" and uses inkweave::test.
#pragma once

#include "support/runs.h"

namespace inkweave::testing {

using test::dropsCalledFor;
using test::levelAt;
using test::planeOfSlot;
using test::PlaneRun;
using test::printedDrops;
using test::rowFactor;
using test::slotOfEntry;

}  // namespace inkweave::testing
