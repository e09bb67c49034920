// The stop's plan: which requests each "StopRequest" sends, in which order,
// and which values it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/console/stop_plan.h"

namespace {

std::vector<StopStep> Steps(StopRequest request) {
    StopPlan plan = PlanStopRequests(request);
    return std::vector<StopStep>(plan.steps, plan.steps + plan.count);
}

int SentAtOnce(StopRequest request) { return PlanStopRequests(request).first; }

struct PlanCase {
    const char* value;
    bool known;
    std::vector<StopStep> steps;  // of the request read; the default's for an unknown value
    int atOnce;                   // how many of them go at once, the rest held back
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class StopPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StopPlanTest, ReadsTheValueAndPlansItsRequests) {
    const PlanCase& c = GetParam();
    StopRequest request = StopRequest::Quit;
    EXPECT_EQ(ParseStopRequest(c.value, &request), c.known ? 1 : 0);
    EXPECT_EQ(Steps(request), c.steps);
    EXPECT_EQ(SentAtOnce(request), c.atOnce);
}

using S = StopStep;
const PlanCase PlanCases[] = {
    {"Quit", true, {S::Quit}, 1},
    {"CtrlC", true, {S::CtrlC}, 1},
    {"Close", true, {S::Close}, 1},
    // The close before the quit, which would end a window's loop before its
    // close handling ran; Ctrl+C, whose default routine ends a console
    // program at once, held back for a program still there.
    {"All", true, {S::Close, S::Quit, S::CtrlC}, 2},
    {"ctrlc", true, {S::CtrlC}, 1},
    {"ALL", true, {S::Close, S::Quit, S::CtrlC}, 2},
    {"Ctrl+C", false, {S::Quit}, 1},
    {"CtrlC ", false, {S::Quit}, 1},
    {"", false, {S::Quit}, 1},
    {"Qui", false, {S::Quit}, 1},
};

INSTANTIATE_TEST_SUITE_P(Values, StopPlanTest, ::testing::ValuesIn(PlanCases));

// A third of the wait: the 50 ms of a "PauseEnd" of 0 or less give 16.
TEST(StopPlanTest, HoldsBackForAThirdOfThePause) {
    const std::pair<uint32_t, uint32_t> cases[] = {{50, 16}, {1, 0}, {3, 1}, {2000, 666}, {30000, 10000},
                                                   {4294967295u, 1431655765u}};
    for (auto [pause, delay] : cases) EXPECT_EQ(HeldBackDelay(pause), delay) << pause;
}

TEST(StopPlanTest, AnUnknownValueLeavesTheRequestAsItWas) {
    StopRequest request = StopRequest::Close;
    EXPECT_EQ(ParseStopRequest("Terminate", &request), 0);
    EXPECT_EQ(request, StopRequest::Close);
}

}  // namespace
