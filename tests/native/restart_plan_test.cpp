// The planned restart's readings and due times as tables, on a modelled time
// zone: an hour ahead of UTC in winter, two in summer, changing at 01:00 UTC
// on the last Sundays of March and October, as central Europe does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/restart_plan.h"

namespace {

// Days from 1601-01-01 to a civil date (proleptic Gregorian).
uint64_t DaysFrom1601(int year, int month, int day) {
    const int y = year - (month <= 2);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysFrom1970 = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return static_cast<uint64_t>(daysFrom1970 + 134774);
}

uint64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    return DaysFrom1601(year, month, day) * FileTimeDay + static_cast<uint64_t>(hour) * 60 * FileTimeMinute +
           static_cast<uint64_t>(minute) * FileTimeMinute + static_cast<uint64_t>(second) * FileTimeSecond;
}

const uint64_t SummerBegins = At(2027, 3, 28, 1, 0);
const uint64_t SummerEnds = At(2027, 10, 31, 1, 0);

bool CentralEurope(uint64_t moment, int* offset) {
    *offset = moment >= SummerBegins && moment < SummerEnds ? 120 : 60;
    return true;
}

bool NoZone(uint64_t, int*) { return false; }

TEST(RestartPlan, DurationReadings) {
    const struct {
        const char* text;
        bool read;
        uint64_t milliseconds;
    } cases[] = {
        {"90s", true, 90000},      {"30m", true, 1800000},      {"24h", true, 86400000},
        {"2d", true, 172800000},   {"45", true, 45000},         {" 10M ", true, 600000},
        {"49d", true, 4233600000}, {"50d", false, 0},           {"0s", false, 0},
        {"", false, 0},            {"m", false, 0},             {"10x", false, 0},
        {"-5m", false, 0},         {"1.5h", false, 0},          {"10 m", false, 0},
        {"9999999999s", false, 0},
    };
    for (const auto& one : cases) {
        uint64_t milliseconds = 7;
        EXPECT_EQ(ReadDuration(one.text, &milliseconds), one.read) << one.text;
        EXPECT_EQ(milliseconds, one.read ? one.milliseconds : 7u) << one.text;
    }
}

TEST(RestartPlan, TimeOfDayReadings) {
    const struct {
        const char* text;
        bool read;
        std::vector<int> minutes;
    } cases[] = {
        {"03:30", true, {210}},
        {"3:30", true, {210}},
        {"15:30, 03:30", true, {210, 930}},
        {"00:00,23:59,00:00", true, {0, 1439}},
        {"24:00", false, {}},
        {"12:60", false, {}},
        {"12:5", false, {}},
        {"123:00", false, {}},
        {"03:30,", false, {}},
        {"", false, {}},
        {"03.30", false, {}},
        {"03:30 15:30", false, {}},
    };
    for (const auto& one : cases) {
        std::vector<int> minutes{-1};
        EXPECT_EQ(ReadTimesOfDay(one.text, &minutes), one.read) << one.text;
        EXPECT_EQ(minutes, one.read ? one.minutes : std::vector<int>{-1}) << one.text;
    }
}

TEST(RestartPlan, EveryIsCountedFromTheLaunchOnTheTickCount) {
    EXPECT_EQ(EveryDue(5000, 90000), 95000u);
}

TEST(RestartPlan, NextTimeOfDay) {
    const struct {
        const char* title;
        std::vector<int> times;
        uint64_t after;
        uint64_t expected;  // UTC
    } cases[] = {
        {"later today", {210}, At(2027, 1, 10, 0, 0), At(2027, 1, 10, 2, 30)},
        {"just passed runs tomorrow", {210}, At(2027, 1, 10, 2, 30), At(2027, 1, 11, 2, 30)},
        {"second of two today", {210, 930}, At(2027, 1, 10, 3, 0), At(2027, 1, 10, 14, 30)},
        {"across midnight", {10, 1430}, At(2027, 1, 10, 22, 55), At(2027, 1, 10, 23, 10)},
        {"in summer two hours ahead", {210}, At(2027, 7, 1, 0, 0), At(2027, 7, 1, 1, 30)},
        {"a time the change to summer skips runs as the gap ends", {150}, At(2027, 3, 28, 0, 0), SummerBegins},
        {"the day after the gap runs as usual", {150}, SummerBegins, At(2027, 3, 29, 0, 30)},
        {"a repeated time runs at its first occurrence", {150}, At(2027, 10, 30, 23, 0), At(2027, 10, 31, 0, 30)},
        {"and not again at its second", {150}, At(2027, 10, 31, 0, 30), At(2027, 11, 1, 1, 30)},
        {"a time just past the change back", {180}, At(2027, 10, 31, 0, 30), At(2027, 10, 31, 2, 0)},
        {"the year's end", {0}, At(2027, 12, 31, 23, 30), At(2028, 1, 1, 23, 0)},
    };
    for (const auto& one : cases) {
        uint64_t moment = 0;
        ASSERT_TRUE(NextTimeOfDay(one.times, one.after, CentralEurope, &moment)) << one.title;
        EXPECT_EQ(moment, one.expected) << one.title << ": " << (static_cast<int64_t>(moment) - static_cast<int64_t>(one.expected)) / static_cast<int64_t>(FileTimeMinute) << " minutes off";
    }
}

// A planned restart remembers the moment it fell due and asks for the next
// one after the later of that and the moment it ran, so a clock set back does
// not run it twice and one set forward runs it late, once.
TEST(RestartPlan, ManualClockChanges) {
    const std::vector<int> times{210};
    uint64_t due = 0;
    ASSERT_TRUE(NextTimeOfDay(times, At(2027, 1, 9, 12, 0), CentralEurope, &due));
    EXPECT_EQ(due, At(2027, 1, 10, 2, 30));

    // It ran on time; then the clock is set back an hour: still tomorrow.
    const uint64_t setBack = due - 60 * FileTimeMinute;
    uint64_t next = 0;
    ASSERT_TRUE(NextTimeOfDay(times, std::max(due, setBack), CentralEurope, &next));
    EXPECT_EQ(next, At(2027, 1, 11, 2, 30));

    // The clock jumps two days on past the due moment: the restart runs once,
    // now, and the next is the day after the jump.
    const uint64_t jumped = At(2027, 1, 13, 5, 0);
    EXPECT_GE(jumped, next);
    ASSERT_TRUE(NextTimeOfDay(times, std::max(next, jumped), CentralEurope, &next));
    EXPECT_EQ(next, At(2027, 1, 14, 2, 30));
}

TEST(RestartPlan, NothingPlannedWithoutTimesOrAZone) {
    uint64_t moment = 0;
    EXPECT_FALSE(NextTimeOfDay({}, At(2027, 1, 1, 0, 0), CentralEurope, &moment));
    EXPECT_FALSE(NextTimeOfDay({210}, At(2027, 1, 1, 0, 0), NoZone, &moment));
}

}  // namespace
