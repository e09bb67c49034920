// What a look at a sign of life decides, as a table on tick times: a sign
// seen, missing for less than and for the whole timeout, within the first
// timeout after the launch or readiness, and a program that was never ready.
#include <gtest/gtest.h>

#include "supervisor/looks/alive_verdict.h"

namespace {

TEST(AliveVerdict, Table) {
    const struct {
        const char* title;
        uint64_t tick, armed, lastSign;
        bool seenNow;
        AliveVerdict verdict;
    } cases[] = {
        {"seen now", 90000, 1000, 1000, true, AliveVerdict::Alive},
        {"seen now, long missing before", 900000, 1000, 1000, true, AliveVerdict::Alive},
        {"missing for less than the timeout", 90000, 1000, 60001, false, AliveVerdict::Alive},
        {"missing for exactly the timeout", 90000, 1000, 60000, false, AliveVerdict::NotAlive},
        {"missing far longer", 900000, 1000, 60000, false, AliveVerdict::NotAlive},
        {"never seen, within the first timeout", 30999, 1000, 1000, false, AliveVerdict::NotYet},
        {"never seen, the first timeout over", 31000, 1000, 1000, false, AliveVerdict::NotAlive},
        // Armed at the end of a readiness wait 50 s after the launch: a slow
        // start is not cut short.
        {"never ready in time, judged from the wait's end", 60000, 51000, 51000, false, AliveVerdict::NotYet},
        {"seen within the first timeout", 20000, 1000, 15000, false, AliveVerdict::NotYet},
    };
    for (const auto& one : cases)
        EXPECT_EQ(JudgeAlive(one.tick, one.armed, one.lastSign, 30000, one.seenNow), one.verdict) << one.title;
}

}  // namespace
