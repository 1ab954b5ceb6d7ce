// Call-order state machine: which entry point may run next.
#pragma once

#include <cstdint>

#include <inkweave/output.h>

namespace inkweave {

struct CallOrderState {
  int16_t state;
  int16_t variant;  // 0 standard sequence, 1 form-feed sequence
};

// Operation numbers of the entry points.
enum CallOperation : int16_t {
  kOpInitJob = 1,
  kOpInitPage = 3,
  kOpProduceLine = 4,
  kOpComplete = 5,
  kOpFlush = 6,
  kOpFormFeed = 8,
};

[[nodiscard]] int16_t createCallOrder(CallOrderState** callOrder);
[[nodiscard]] int16_t chooseCallOrderVariant(CallOrderState** callOrder, const JobSettings* settings);
[[nodiscard]] int16_t checkCallOrder(CallOrderState** callOrder, int16_t operation);
int16_t commitCallOrder(CallOrderState** callOrder, int16_t operation);

}  // namespace inkweave
