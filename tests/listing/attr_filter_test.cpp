// Masks from the six boxes, their labels, the match test and the click cycle.
#include "listing/attr_filter.h"
#include "listing/listing_defaults.h"

#include <gtest/gtest.h>

namespace tavrik {
namespace {

FilterStates states(const char* text) { return *parse_filter_states(text); }

struct MaskCase {
    const char* states;
    const char* or_text;
    const char* ex_text;
};

class MaskLabels : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskLabels, DerivedFromTheBoxes) {
    const AttrMasks masks = masks_from_states(states(GetParam().states));
    EXPECT_EQ(or_label(masks), GetParam().or_text);
    EXPECT_EQ(ex_label(masks), GetParam().ex_text);
    EXPECT_EQ(masks.attr_ex & masks.attr_or, 0u);
    EXPECT_EQ((masks.attr_ex | masks.attr_or) & ~0x3Fu, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskLabels,
                         ::testing::Values(MaskCase{"??--??", "OR:33", "EX:C"},  // start-up
                                           MaskCase{"+?--??", "OR:32", "EX:C"},  // ReadOnly clicked once
                                           MaskCase{"-?--??", "OR:32", "EX:D"},  // twice
                                           MaskCase{"+?+?+?", "OR:2A", "EX:0"},  // upper-case letters
                                           MaskCase{"??????", "OR:3F", "EX:0"}, MaskCase{"++++++", "OR:0", "EX:0"},
                                           MaskCase{"------", "OR:0", "EX:3F"}));

TEST(AttrFilter, StartupStatesGiveTheStartupMasks) {
    const AttrMasks masks = masks_from_states(kStartupFilterStates);
    EXPECT_EQ(masks.attr_or, 0x33u);
    EXPECT_EQ(masks.attr_ex, 0x0Cu);
}

struct MatchCase {
    std::uint32_t word;
    bool listed;
};

class StartupMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(StartupMatch, AsTheWorkedExamples) {
    EXPECT_EQ(attr_matches(GetParam().word, masks_from_states(kStartupFilterStates)), GetParam().listed)
        << std::hex << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(Words, StartupMatch,
                         ::testing::Values(MatchCase{0x20, true}, MatchCase{0x21, true}, MatchCase{0x10, true},
                                           MatchCase{0x12, true}, MatchCase{0x30, true}, MatchCase{0x00, true},
                                           MatchCase{0x24, false}, MatchCase{0x16, false}, MatchCase{0x08, false},
                                           MatchCase{0x3F, false}, MatchCase{0x80, false}, MatchCase{0x820, false},
                                           MatchCase{0x2020, false}));

TEST(AttrFilter, UniformBoxes) {
    const AttrMasks grayed = masks_from_states(states("??????"));
    EXPECT_TRUE(attr_matches(0x00, grayed));
    EXPECT_TRUE(attr_matches(0x3F, grayed));
    EXPECT_FALSE(attr_matches(0xA0, grayed));  // a high bit is never listed

    const AttrMasks checked = masks_from_states(states("++++++"));
    EXPECT_TRUE(attr_matches(0x3F, checked));
    EXPECT_FALSE(attr_matches(0x3E, checked));

    const AttrMasks unchecked = masks_from_states(states("------"));
    EXPECT_TRUE(attr_matches(0x00, unchecked));
    EXPECT_FALSE(attr_matches(0x01, unchecked));
}

TEST(AttrFilter, ClickCycleReturnsAfterThreeClicks) {
    FilterState state = FilterState::Grayed;
    state = next_filter_state(state);
    EXPECT_EQ(state, FilterState::Checked);
    state = next_filter_state(state);
    EXPECT_EQ(state, FilterState::Unchecked);
    state = next_filter_state(state);
    EXPECT_EQ(state, FilterState::Grayed);
}

TEST(AttrFilter, StatesTextIsStrict) {
    for (const char* bad : {"", "??--?", "??--???", "??--?x", "??--? "}) {
        EXPECT_FALSE(parse_filter_states(bad).has_value()) << '"' << bad << '"';
    }
}

// The text tavrik-list shows for a set of states reads back as those states.
TEST(AttrFilter, StatesTextReadsBack) {
    EXPECT_EQ(filter_states_text(kStartupFilterStates), "??--??");
    for (const char* text : {"??--??", "+-?+-?", "------", "++++++"})
        EXPECT_EQ(filter_states_text(*parse_filter_states(text)), text);
}

TEST(AttrFilter, DecisiveBitsAreTheOnesNotGrayed) {
    EXPECT_EQ(decisive_bits(masks_from_states(kStartupFilterStates)), 0x0Cu);
    EXPECT_EQ(decisive_bits(masks_from_states(states("??????"))), 0u);
}

}  // namespace
}  // namespace tavrik
