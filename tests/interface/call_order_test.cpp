// The call-order machine on its own: every (operation, state) pair of both
// variants, the variant choice and the record's creation.
#include "interface/call_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/host.h"

namespace inkweave {
namespace {

// An operation lists at most one move per `from` state, because checkVariant keeps the last match
// and would silently hide an earlier one.
struct Move {
  int16_t from;
  int16_t to;
};

// One operation's transitions and the value it refuses with.
struct OperationRow {
  // A state with no move here counts as a refusal, so an empty list means the operation is refused
  // in all twenty states.
  std::vector<Move> moves;
  int16_t refusal;
};

// The casts read the 16-bit patterns as signed values: 0xFF00 becomes -256 and 0xFFFF becomes -1.
constexpr int16_t kRefused = static_cast<int16_t>(0xFF00);
constexpr int16_t kRefusedAll = static_cast<int16_t>(0xFFFF);

// Variant 0, the standard sequence, by operation 0 to 10.
const std::vector<OperationRow> kStandard = {
    {{{0, 1}}, kRefused},
    {{{1, 2}}, kRefused},
    {{}, kRefused},
    {{{2, 3}}, kRefused},
    {{{3, 4}}, kRefused},
    {{{4, 3}, {5, 6}, {7, 2}}, kRefused},
    {{{3, 7}, {6, 7}}, kRefused},
    {{{3, 5}, {6, 5}}, kRefused},
    {{}, kRefusedAll},
    {{}, kRefusedAll},
    {{{2, 0}}, kRefused},
};

// Variant 1, the form-feed sequence.
const std::vector<OperationRow> kFormFeed = {
    {{{8, 9}}, kRefused},
    {{{9, 10}}, kRefused},
    {{}, kRefused},
    {{{10, 11}}, kRefused},
    {{{11, 12}}, kRefused},
    {{{12, 11}, {13, 14}, {15, 10}, {17, 18}, {16, 19}}, kRefused},
    {{{10, 16}, {18, 16}}, kRefused},
    {{{10, 17}, {18, 17}}, kRefused},
    {{{11, 15}, {14, 15}}, kRefused},
    {{{11, 13}, {14, 13}}, kRefused},
    {{{9, 8}, {19, 8}}, kRefused},
};

// Runs 11 operations over 20 states, 220 pairs per variant. The states of the other variant are
// included on purpose: variant 0 in state 8 has no move and must be refused, so the two sequences
// cannot leak into each other.
void checkVariant(int16_t variant, const std::vector<OperationRow>& table) {
  for (int16_t op = 0; op <= 10; ++op) {
    const OperationRow& row = table[static_cast<size_t>(op)];
    for (int16_t state = 0; state <= 19; ++state) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " operation " << op << " state " << state);
      // States run from 0 to 19, so -1 can stand for "no move from here".
      int16_t to = -1;
      for (const Move& move : row.moves)
        if (move.from == state) to = move.to;

      // A new record per pair keeps one commit from feeding the next pair. The check runs first on
      // the same record, so the commit still starts from `state`.
      CallOrderState record{state, variant};
      CallOrderState* callOrder = &record;
      EXPECT_EQ(checkCallOrder(&callOrder, op), to >= 0 ? 0 : row.refusal);
      EXPECT_EQ(record.state, state) << "a check changes nothing";
      EXPECT_EQ(record.variant, variant);

      // A refused commit returns -1 whatever the check returned. Operation 2 of variant 0, for
      // example, gives -256 from the check and -1 from the commit.
      EXPECT_EQ(commitCallOrder(&callOrder, op), to >= 0 ? 0 : -1);
      EXPECT_EQ(record.state, to >= 0 ? to : state);
      EXPECT_EQ(record.variant, variant);
    }
  }
}

TEST(CallOrderTable, StandardSequenceEveryOperationInEveryState) { checkVariant(0, kStandard); }

TEST(CallOrderTable, FormFeedSequenceEveryOperationInEveryState) { checkVariant(1, kFormFeed); }

TEST(CallOrderTable, OperationsAboveTenAreRefusedByCheckAndCommit) {
  for (int16_t variant : {int16_t{0}, int16_t{1}}) {
    for (int16_t op : {int16_t{11}, int16_t{12}, int16_t{255}, int16_t{32767}}) {
      // States 2 and 10 each allow several operations of their variant, so a refusal here comes
      // from the operation number and not from the state.
      CallOrderState record{static_cast<int16_t>(variant == 0 ? 2 : 10), variant};
      CallOrderState* callOrder = &record;
      EXPECT_EQ(checkCallOrder(&callOrder, op), -1) << "operation " << op;
      EXPECT_EQ(commitCallOrder(&callOrder, op), -1) << "operation " << op;
      EXPECT_EQ(record.state, variant == 0 ? 2 : 10);
    }
  }
}

TEST(CallOrderTable, MissingRecordIsRefused) {
  CallOrderState* callOrder = nullptr;
  // The settings are valid, which leaves the null record as the one reason for the refusals below.
  JobSettings settings = test::makeSettings({});
  for (int16_t op = 0; op <= 10; ++op) {
    EXPECT_EQ(checkCallOrder(&callOrder, op), -1);
    EXPECT_EQ(commitCallOrder(&callOrder, op), -1);
  }
  EXPECT_EQ(chooseCallOrderVariant(&callOrder, &settings), -1);
}

TEST(CallOrderVariant, OnlyOneSelectsTheFormFeedSequence) {
  struct Case {
    int16_t requested;
    int16_t variant;
    int16_t state;
  };
  // Choosing variant 1 also moves the record from state 1 to its counterpart, state 9. The value
  // 257 has 1 in its low byte, so it would select the wrong sequence if just that byte were
  // compared.
  for (const Case& c : {Case{1, 1, 9}, Case{0, 0, 1}, Case{2, 0, 1}, Case{-1, 0, 1}, Case{257, 0, 1}}) {
    CallOrderState record{1, 0};
    CallOrderState* callOrder = &record;
    test::Job job;
    job.variant = c.requested;
    const JobSettings settings = test::makeSettings(job);
    EXPECT_EQ(chooseCallOrderVariant(&callOrder, &settings), 0) << "requested " << c.requested;
    EXPECT_EQ(record.variant, c.variant) << "requested " << c.requested;
    EXPECT_EQ(record.state, c.state) << "requested " << c.requested;
  }
}

TEST(CallOrderVariant, ChoiceOutsideStateOneIsRefusedWithoutChange) {
  test::Job job;
  job.variant = 1;
  const JobSettings settings = test::makeSettings(job);
  // State 9 is where a successful choice of variant 1 ends, so the choice cannot be made twice.
  for (int16_t state : {int16_t{0}, int16_t{2}, int16_t{9}, int16_t{10}, int16_t{19}}) {
    CallOrderState record{state, 0};
    CallOrderState* callOrder = &record;
    EXPECT_EQ(chooseCallOrderVariant(&callOrder, &settings), -1) << "state " << state;
    EXPECT_EQ(record.state, state);
    EXPECT_EQ(record.variant, 0);
  }
}

TEST(CallOrderCreate, NewRecordStartsInStateOneOfTheStandardSequence) {
  test::ProbeScope probe;
  CallOrderState* callOrder = nullptr;
  ASSERT_EQ(createCallOrder(&callOrder), 0);
  ASSERT_NE(callOrder, nullptr);
  EXPECT_EQ(callOrder->state, 1);
  EXPECT_EQ(callOrder->variant, 0);
  releaseBlock(callOrder);
  EXPECT_EQ(callOrder, nullptr);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

TEST(CallOrderCreate, FailedAllocationStoresNothing) {
  test::ProbeScope probe;
  // The pointer starts at a real record instead of null, so that "left alone" can be told from
  // "set to null".
  CallOrderState sentinel{5, 5};
  CallOrderState* callOrder = &sentinel;
  probe.failFromNow(1);
  EXPECT_EQ(createCallOrder(&callOrder), -1);
  EXPECT_EQ(callOrder, &sentinel);
  EXPECT_EQ(probe.liveSinceStart(), 0);
}

}  // namespace
}  // namespace inkweave
