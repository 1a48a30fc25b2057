// The slow-call votes, fed made-up durations.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "listing/call_pacer.h"

namespace tavrik {
namespace {

using std::chrono::microseconds;
using Verdict = CallPacer::Verdict;

// `took` covers all `calls` of the unit together, and the vote goes by the time per call: 140 us
// for 3 calls is about 47 us each, 160 us about 53. A unit with no calls casts no vote, however
// long it took.
struct Unit {
    microseconds took;
    std::size_t calls;
};

struct PacerCase {
    const char* name;
    std::vector<Unit> units;
    std::vector<Verdict> verdicts;  // one per unit
    // The standing state, which can differ from the last verdict: SlowOnceClearlyWonStaysSlow ends
    // on three kFast verdicts and is still slow.
    bool slow;                      // at the end
    bool untimed;                   // at the end: no verdict yet
};

// One call of either length lies far from the limit, which ThresholdIsPerCall puts between 47 and
// 53 us, so the other cases depend on how votes add up and not on where the limit is.
constexpr microseconds kFast{10};
constexpr microseconds kSlow{400};

const PacerCase kCases[] = {
    {"FastCallsStayFast",
     {{kFast, 1}, {kFast, 3}, {kFast, 1}},
     {Verdict::kFast, Verdict::kFast, Verdict::kFast},
     false,
     false},
    {"OneFastUnitIsNoVerdictYet", {{kFast, 1}}, {Verdict::kFast}, false, true},
    {"TwoSlowUnitsMakeTheCallsSlow", {{kSlow, 1}, {kSlow, 1}}, {Verdict::kSlowPending, Verdict::kSlow}, true, false},
    {"OneSlowUnitIsNoVerdictYet", {{kSlow, 1}}, {Verdict::kSlowPending}, false, true},
    {"AFastUnitTakesASlowVoteBack",
     {{kSlow, 1}, {kFast, 1}, {kSlow, 1}, {kSlow, 1}},
     {Verdict::kSlowPending, Verdict::kFast, Verdict::kSlowPending, Verdict::kSlow},
     true,
     false},
    {"SlowOnceClearlyWonStaysSlow",
     {{kSlow, 1}, {kSlow, 1}, {kSlow, 1}, {kSlow, 1}, {kFast, 1}, {kFast, 1}, {kFast, 1}},
     {Verdict::kSlowPending, Verdict::kSlow, Verdict::kSlow, Verdict::kSlow, Verdict::kFast, Verdict::kFast,
      Verdict::kFast},
     true,
     false},
    // The threshold is per call: 3 calls in 140 us were fast, in 160 us slow.
    {"ThresholdIsPerCall",
     {{microseconds{140}, 3}, {microseconds{140}, 3}, {microseconds{160}, 3}, {microseconds{160}, 3}},
     {Verdict::kFast, Verdict::kFast, Verdict::kSlowPending, Verdict::kSlow},
     true,
     false},
    {"NoCallsNoVote", {{kSlow, 0}, {kSlow, 0}}, {Verdict::kFast, Verdict::kFast}, false, true},
};

class Pacer : public ::testing::TestWithParam<PacerCase> {};

TEST_P(Pacer, GivesItsVerdicts) {
    const PacerCase& c = GetParam();
    CallPacer pacer;
    std::vector<Verdict> verdicts;
    for (const Unit& unit : c.units) verdicts.push_back(pacer.note(unit.took, unit.calls));
    // Whole vectors are compared, so a case must give exactly one verdict per unit, in order.
    EXPECT_EQ(verdicts, c.verdicts);
    EXPECT_EQ(pacer.slow(), c.slow);
    EXPECT_EQ(pacer.untimed(), c.untimed);
}

// The case's `name` becomes part of the test's name, so it must be unique and hold only characters
// gtest accepts there, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Durations, Pacer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PacerCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavrik
