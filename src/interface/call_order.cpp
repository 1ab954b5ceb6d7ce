#include "interface/call_order.h"

#include "interface/memory.h"

namespace inkweave {
namespace {

struct Transition {
  int16_t from;
  int16_t to;
  int16_t result;
};

// Each operation's transitions in table order, closed by a terminator whose
// result is the refusal value (from-state -1 never matches a state).
constexpr int16_t kRefused = static_cast<int16_t>(0xFF00);
constexpr int16_t kRefusedAll = static_cast<int16_t>(0xFFFF);
constexpr int kMaxTransitions = 6;
constexpr int kOperations = 11;

using TransitionList = Transition[kMaxTransitions];

// Variant 0, the standard sequence: every page ends with OutputFlush.
constexpr TransitionList kStandardSequence[kOperations] = {
    /* 0 */ {{0, 1, 0}, {-1, 0, kRefused}},
    /* 1 */ {{1, 2, 0}, {-1, 0, kRefused}},
    /* 2 */ {{-1, 0, kRefused}},
    /* 3 */ {{2, 3, 0}, {-1, 0, kRefused}},
    /* 4 */ {{3, 4, 0}, {-1, 0, kRefused}},
    /* 5 */ {{4, 3, 0}, {5, 6, 0}, {7, 2, 0}, {-1, 0, kRefused}},
    /* 6 */ {{3, 7, 0}, {6, 7, 0}, {-1, 0, kRefused}},
    /* 7 */ {{3, 5, 0}, {6, 5, 0}, {-1, 0, kRefused}},
    /* 8 */ {{-1, 0, kRefusedAll}},
    /* 9 */ {{-1, 0, kRefusedAll}},
    /* 10 */ {{2, 0, 0}, {-1, 0, kRefused}},
};

// Variant 1, the form-feed sequence: pages end with OutputFormFeed and one
// OutputFlush ends the job.
constexpr TransitionList kFormFeedSequence[kOperations] = {
    /* 0 */ {{8, 9, 0}, {-1, 0, kRefused}},
    /* 1 */ {{9, 10, 0}, {-1, 0, kRefused}},
    /* 2 */ {{-1, 0, kRefused}},
    /* 3 */ {{10, 11, 0}, {-1, 0, kRefused}},
    /* 4 */ {{11, 12, 0}, {-1, 0, kRefused}},
    /* 5 */ {{12, 11, 0}, {13, 14, 0}, {15, 10, 0}, {17, 18, 0}, {16, 19, 0}, {-1, 0, kRefused}},
    /* 6 */ {{10, 16, 0}, {18, 16, 0}, {-1, 0, kRefused}},
    /* 7 */ {{10, 17, 0}, {18, 17, 0}, {-1, 0, kRefused}},
    /* 8 */ {{11, 15, 0}, {14, 15, 0}, {-1, 0, kRefused}},
    /* 9 */ {{11, 13, 0}, {14, 13, 0}, {-1, 0, kRefused}},
    /* 10 */ {{9, 8, 0}, {19, 8, 0}, {-1, 0, kRefused}},
};

// The row where the scan of the operation's list stops: the first transition
// from the current state, or the terminator.
const Transition& findTransition(const CallOrderState& record, int16_t operation) {
  const TransitionList& list =
      (record.variant == 1 ? kFormFeedSequence : kStandardSequence)[operation];
  int i = 0;
  while (list[i].from != -1 && list[i].from != record.state) ++i;
  return list[i];
}

}  // namespace

int16_t createCallOrder(CallOrderState** callOrder) {
  auto* record = allocRecord<CallOrderState>();
  if (record == nullptr) return -1;
  record->state = 1;
  record->variant = 0;
  *callOrder = record;
  return 0;
}

int16_t chooseCallOrderVariant(CallOrderState** callOrder, const JobSettings* settings) {
  CallOrderState* record = *callOrder;
  if (record == nullptr || record->state != 1) return -1;
  if (settings->callOrderVariant == 1) {
    record->variant = 1;
    record->state = 9;
  }
  return 0;
}

int16_t checkCallOrder(CallOrderState** callOrder, int16_t operation) {
  CallOrderState* record = *callOrder;
  if (record == nullptr || operation < 0 || operation >= kOperations) return -1;
  return findTransition(*record, operation).result;
}

int16_t commitCallOrder(CallOrderState** callOrder, int16_t operation) {
  CallOrderState* record = *callOrder;
  if (record == nullptr || operation < 0 || operation >= kOperations) return -1;
  const Transition& row = findTransition(*record, operation);
  if (row.from == -1) return -1;
  record->state = row.to;
  return 0;
}

}  // namespace inkweave
