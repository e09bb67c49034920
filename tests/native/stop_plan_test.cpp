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

struct PlanCase {
    const char* value;
    bool known;
    std::vector<StopStep> steps;  // of the request read; the default's for an unknown value
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class StopPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StopPlanTest, ReadsTheValueAndPlansItsRequests) {
    const PlanCase& c = GetParam();
    StopRequest request = StopRequest::Quit;
    EXPECT_EQ(ParseStopRequest(c.value, &request), c.known ? 1 : 0);
    EXPECT_EQ(Steps(request), c.steps);
}

using S = StopStep;
const PlanCase PlanCases[] = {
    {"Quit", true, {S::Quit}},
    {"CtrlC", true, {S::CtrlC}},
    {"Close", true, {S::Close}},
    // Ctrl+C and close reach programs that never read the quit message; the
    // quit, last, still reaches a message loop that ignores the other two.
    {"All", true, {S::CtrlC, S::Close, S::Quit}},
    {"ctrlc", true, {S::CtrlC}},
    {"ALL", true, {S::CtrlC, S::Close, S::Quit}},
    {"Ctrl+C", false, {S::Quit}},
    {"CtrlC ", false, {S::Quit}},
    {"", false, {S::Quit}},
    {"Qui", false, {S::Quit}},
};

INSTANTIATE_TEST_SUITE_P(Values, StopPlanTest, ::testing::ValuesIn(PlanCases));

TEST(StopPlanTest, AnUnknownValueLeavesTheRequestAsItWas) {
    StopRequest request = StopRequest::Close;
    EXPECT_EQ(ParseStopRequest("Terminate", &request), 0);
    EXPECT_EQ(request, StopRequest::Close);
}

}  // namespace
