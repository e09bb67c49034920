// When a slot's program is next restarted as planned ("RestartEvery",
// "RestartAt"): pure rules over the settings, the launch and the clock, so
// that the looks' thread only asks and acts.
//
// "RestartEvery" counts on the tick count from the program's launch, so no
// change of the clock moves it. "RestartAt" names local times of day: each
// time of each local day has one moment it runs at, found through the time
// zone's offsets; a time that the change to daylight saving skips runs at the
// first moment after the gap, and one that the change back repeats runs at
// its first occurrence only. A plan runs at most once per time of day: the
// next moment is always sought after the last one that ran, never before,
// so a clock set back does not run it again, and one set forward past it
// runs it late rather than a day later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// FILETIME counts: 100 ns since 1601, UTC.
constexpr uint64_t FileTimeSecond = 10000000;
constexpr uint64_t FileTimeMinute = 60 * FileTimeSecond;
constexpr uint64_t FileTimeDay = 24 * 60 * FileTimeMinute;

// How far local time is ahead of UTC at a moment, in minutes; false when it
// cannot be told (the caller then plans nothing by time of day).
using LocalOffsetAt = bool (*)(uint64_t fileTime, int* offsetMinutes);
// The machine's own: its time zone's offset at that moment, through the
// platform, for the launch and the looks' thread alike.
bool LocalOffsetOfMachine(uint64_t fileTime, int* offsetMinutes);

// "90s", "30m", "24h", "2d", or a bare number of seconds: the duration in
// milliseconds. false, nothing set, for anything else, for 0 and for more
// than 49 days (the tick count's span a 32-bit wait can hold).
bool ReadDuration(const char* text, uint64_t* milliseconds);

// The most times of day one "RestartAt" names.
constexpr int MostPlannedTimes = 24;

// "03:30" or "03:30,15:30" (H:MM or HH:MM, blanks around each allowed): the
// minutes after local midnight, sorted, each once. false, nothing set, when
// any of them is not a time of day, the list is empty or it names more than
// MostPlannedTimes.
bool ReadTimesOfDay(const char* text, std::vector<int>* minutes);

// The tick count at which "RestartEvery" falls due for a program launched at
// launchTick.
uint64_t EveryDue(uint64_t launchTick, uint64_t everyMilliseconds);

// The moment (UTC) at which local time of day minutes of the local day that
// begins at localMidnight (a local FILETIME count, a multiple of a day) runs.
// false when the offsets cannot be told.
bool RunMomentOf(uint64_t localMidnight, int minutes, LocalOffsetAt offsetAt, uint64_t* moment);

// The first moment strictly after after at which one of times (as
// ReadTimesOfDay gives them) runs. after is the later of the last planned
// restart that ran and now: false when times is empty or the offsets cannot
// be told.
bool NextTimeOfDay(const std::vector<int>& times, uint64_t after, LocalOffsetAt offsetAt, uint64_t* moment);
