// The per-mode traits table: which modes have each trait, and agreement with
// the mode table's plane depths and pass counts where a trait follows from them.
#include "config/mode_traits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "config/print_modes.h"

namespace inkweave {
namespace {

struct TraitModes {
  const char* name;
  bool (*has)(const ModeTraits&);
  std::initializer_list<int32_t> modes;
};

const TraitModes kTraitModes[] = {
    {"wide-head scheduler", [](const ModeTraits& t) { return t.scheduler == PassScheduler::WideHead; },
     {0, 1, 11, 12}},
    {"table-step scheduler", [](const ModeTraits& t) { return t.scheduler == PassScheduler::TableStep; }, {2}},
    {"wideHead", [](const ModeTraits& t) { return t.wideHead(); }, {0, 1, 2, 11, 12}},
    {"alternatingSlotGroups", [](const ModeTraits& t) { return t.alternatingSlotGroups; }, {4, 8}},
    {"upperSlotGroup", [](const ModeTraits& t) { return t.upperSlotGroup; }, {9, 10}},
    {"advanceByLineStep", [](const ModeTraits& t) { return t.advanceByLineStep; }, {9, 10}},
    {"modeByteAsBorderless", [](const ModeTraits& t) { return t.modeByteAsBorderless; }, {5, 6, 9, 10, 15}},
    {"no passMasks", [](const ModeTraits& t) { return !t.passMasks; }, {0, 1}},
    {"sendsPhase", [](const ModeTraits& t) { return t.sendsPhase; }, {10}},
    {"reverseColumnShift 1", [](const ModeTraits& t) { return t.reverseColumnShift == 1; }, {10}},
    {"columnDivisor 4", [](const ModeTraits& t) { return t.columnDivisor == 4; }, {0, 11}},
    {"unidirectionalAtTopQuality", [](const ModeTraits& t) { return t.unidirectionalAtTopQuality; }, {13}},
    {"blackRowsCode 0", [](const ModeTraits& t) { return t.blackRowsCode == 0; }, {0, 1, 2, 11, 12, 13}},
    {"blackRowsCodeAt128 9", [](const ModeTraits& t) { return t.blackRowsCodeAt128 == 9; }, {0, 1}},
    {"blackRowsCodeAt128 12", [](const ModeTraits& t) { return t.blackRowsCodeAt128 == 12; }, {2}},
    {"edge control", [](const ModeTraits& t) { return t.topEdgeRow >= 0; }, {5, 6, 8, 9, 10, 15}},
    {"edgeTopRows 128", [](const ModeTraits& t) { return t.edgeTopRows == 128; }, {15}},
    {"edgeTailMargin 50", [](const ModeTraits& t) { return t.edgeTailMargin == 50; }, {6, 9, 10}},
};

TEST(ModeTraits, EachTraitHoldsInItsModesAndAgreesWithTheModeTable) {
  for (int32_t mode = 0; mode < kModeCount; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const ModeTraits& t = modeTraits(mode);
    for (const TraitModes& trait : kTraitModes) {
      const bool listed = std::find(trait.modes.begin(), trait.modes.end(), mode) != trait.modes.end();
      EXPECT_EQ(trait.has(t), listed) << trait.name;
    }
    // The numeric traits take only the values named above and their defaults.
    EXPECT_TRUE(t.reverseColumnShift == 0 || t.reverseColumnShift == 1);
    EXPECT_TRUE(t.columnDivisor == 2 || t.columnDivisor == 4);
    EXPECT_TRUE(t.blackRowsCode == 0 || t.blackRowsCode == 11);
    EXPECT_TRUE(t.blackRowsCodeAt128 == 0 || t.blackRowsCodeAt128 == 9 || t.blackRowsCodeAt128 == 11 ||
                t.blackRowsCodeAt128 == 12);
    EXPECT_EQ(t.edgeTopBase, 60);
    EXPECT_TRUE(t.edgeTailMargin == 0 || t.edgeTailMargin == 40 || t.edgeTailMargin == 50);

    const PrintModeParams& params = kPrintModes[mode];
    const int16_t* bits = params.planeBits;
    const bool lowPlanes = std::any_of(bits, bits + 4, [](int16_t b) { return b != 0; });
    const bool highPlanes = std::any_of(bits + 4, bits + 7, [](int16_t b) { return b != 0; });
    const bool multiBit = std::any_of(bits, bits + 7, [](int16_t b) { return b > 1; });
    // Slots 4-6 alone print the modes whose planes are all in 4-6.
    EXPECT_EQ(t.upperSlotGroup, highPlanes && !lowPlanes);
    // Two slot groups take turns over an even cycle of colour planes in 0-2.
    EXPECT_TRUE(!t.alternatingSlotGroups || (params.passCount % 2 == 0 && lowPlanes && !highPlanes));
    // Pass masks spread the levels of multi-bit planes; a mode without them has none.
    EXPECT_TRUE(t.passMasks || !multiBit);
    // A band store holds a head's height of rows past each plane's offset;
    // the table-step scheduler looks 448 rows ahead.
    if (mode != 14) {
      EXPECT_EQ(t.ringAddend, t.scheduler == PassScheduler::TableStep ? 448 : params.headNozzles);
    }
    // The edge-controlled modes are the 128-row modes without plane 3.
    EXPECT_EQ(t.topEdgeRow >= 0, params.headNozzles == 128 && bits[3] == 0);
  }
}

}  // namespace
}  // namespace inkweave
