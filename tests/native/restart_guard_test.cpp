// The crash-loop guard's decisions and its delay sequence, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "supervisor/launch/restart_guard.h"

namespace {

// Runs the guard's functions over tables, with no real clock or process: the moment is passed in
// as Now, so a due time can be checked exactly as Now plus the delay. Each decision row goes to
// the function for a failed launch or to the one for a program's end, and is compared on action,
// count, delay and due time. The delay rows check the doubling sequence alone, and the last test
// checks how signed settings become unsigned ones.
constexpr uint64_t Now = 7000000;
constexpr GuardSettings Defaults{5000, 1000, 300000};

struct DecisionCase {
    const char* title;
    bool failedLaunch;  // else the program ended after run milliseconds
    // Where this is false, the row expects Leave and a count of 0, after a short run, a long run
    // or a failed launch alike.
    bool restart;
    uint64_t run;
    uint32_t failedStartsBefore;
    GuardSettings settings;
    Relaunch action;
    uint32_t delay;  // the launch is due at Now + delay
    uint32_t failedStartsAfter;
};

// A short run with 4 failed starts before it is the fifth, so the delay is 1000 doubled four
// times, 16000. The tenth would give 512000 and is held at 300000. A run of exactly 5000 is no
// failed start, one of 4999 is. The count stays at UINT32_MAX, since wrapping to 0 would begin the
// sequence again.
const DecisionCase DecisionCases[] = {
    {"LongRunRelaunchesAtOnceAndResets", false, true, 5000, 3, Defaults, Relaunch::Now, 0, 0},
    {"HourLongRun", false, true, 3600000, 0, Defaults, Relaunch::Now, 0, 0},
    {"ShortRunIsTheFirstFailedStart", false, true, 4999, 0, Defaults, Relaunch::At, 1000, 1},
    {"RunOfNothing", false, true, 0, 0, Defaults, Relaunch::At, 1000, 1},
    {"SecondInARowDoubles", false, true, 10, 1, Defaults, Relaunch::At, 2000, 2},
    {"FifthInARow", false, true, 10, 4, Defaults, Relaunch::At, 16000, 5},
    {"NinthInARowIsBelowTheCap", false, true, 10, 8, Defaults, Relaunch::At, 256000, 9},
    {"TenthInARowIsCapped", false, true, 10, 9, Defaults, Relaunch::At, 300000, 10},
    {"FarPastTheCapStaysThere", false, true, 10, 1000, Defaults, Relaunch::At, 300000, 1001},
    {"CountStopsShortOfWrapping", false, true, 10, UINT32_MAX, Defaults, Relaunch::At, 300000, UINT32_MAX},
    {"RestartNoLeavesTheSlotAndForgetsTheCount", false, false, 10, 4, Defaults, Relaunch::Leave, 0, 0},
    {"RestartNoAfterALongRun", false, false, 9000, 0, Defaults, Relaunch::Leave, 0, 0},
    {"ThrottleZeroNeverDelays", false, true, 0, 6, {0, 1000, 300000}, Relaunch::Now, 0, 0},
    {"DelayZeroCountsButDoesNotWait", false, true, 10, 2, {5000, 0, 300000}, Relaunch::At, 0, 3},
    {"CapBelowTheDelayWins", false, true, 10, 0, {5000, 1000, 500}, Relaunch::At, 500, 1},
    {"LargestDelayDoubledIsHeldAtTheCap", false, true, 10, 40, {5000, INT32_MAX, INT32_MAX}, Relaunch::At,
     INT32_MAX, 41},
    {"FailedLaunchIsAFailedStart", true, true, 0, 0, Defaults, Relaunch::At, 1000, 1},
    {"FailedLaunchesGoOnTheSameSequence", true, true, 0, 3, Defaults, Relaunch::At, 8000, 4},
    {"FailedLaunchAtTheCap", true, true, 0, 20, Defaults, Relaunch::At, 300000, 21},
    {"FailedLaunchOfARestartNoSlot", true, false, 0, 2, Defaults, Relaunch::Leave, 0, 0},
};

class GuardDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(GuardDecisionTest, TellsWhenTheSlotIsLaunchedNext) {
    const DecisionCase& c = GetParam();
    // A launch that failed has no run time, so c.run plays no part in those rows.
    GuardDecision decision = c.failedLaunch
                                 ? DecideAfterFailedLaunch(c.restart, c.failedStartsBefore, c.settings, Now)
                                 : DecideAfterEnd(c.restart, c.run, c.failedStartsBefore, c.settings, Now);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.failedStarts, c.failedStartsAfter);
    EXPECT_EQ(decision.delay, c.delay);
    // A slot that is left has no due time, shown as 0; Relaunch::Now has a delay of 0 and is due
    // at Now itself.
    EXPECT_EQ(decision.at, c.action == Relaunch::Leave ? 0 : Now + c.delay);
}

// The titles become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GuardDecisionTest, ::testing::ValuesIn(DecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.title); });

struct DelayCase {
    uint32_t failedStarts;
    GuardSettings settings;
    uint32_t delay;
};

class GuardDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(GuardDelayTest, DoublesFromTheDelayUpToTheCap) {
    const DelayCase& c = GetParam();
    EXPECT_EQ(RestartDelayMilliseconds(c.failedStarts, c.settings), c.delay);
}

// The first failed start waits the plain delay, and each further one doubles it. From a delay of
// 1, the 32nd gives 1 << 31, the last doubling that fits 32 bits, so the 33rd must come out as the
// cap and not as 0. A delay of 0 stays 0 however often it is doubled.
INSTANTIATE_TEST_SUITE_P(Sequence, GuardDelayTest,
                         ::testing::Values(DelayCase{0, Defaults, 0}, DelayCase{1, Defaults, 1000},
                                           DelayCase{2, Defaults, 2000}, DelayCase{3, Defaults, 4000},
                                           DelayCase{9, Defaults, 256000}, DelayCase{10, Defaults, 300000},
                                           DelayCase{32, {0, 1, UINT32_MAX}, 1u << 31},
                                           DelayCase{33, {0, 1, UINT32_MAX}, UINT32_MAX},
                                           DelayCase{UINT32_MAX, {0, INT32_MAX, UINT32_MAX}, UINT32_MAX},
                                           DelayCase{64, {0, 3, 7000}, 7000}, DelayCase{5, {0, 0, 9}, 0}));

// Converted as it stands, -1 would become 4294967295, and as a throttle that would make nearly
// every run a failed start.
TEST(GuardSettingsTest, NegativeSettingsReadAsZero) {
    GuardSettings settings = GuardSettingsOf(-1, -5000, INT32_MIN);
    EXPECT_EQ(settings.throttle, 0u);
    EXPECT_EQ(settings.delay, 0u);
    EXPECT_EQ(settings.delayMax, 0u);
    settings = GuardSettingsOf(5000, 1000, 300000);
    EXPECT_EQ(settings.throttle, 5000u);
    EXPECT_EQ(settings.delay, 1000u);
    EXPECT_EQ(settings.delayMax, 300000u);
}

}  // namespace
