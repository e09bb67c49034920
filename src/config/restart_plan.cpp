// The planned restart's readings and due times (restart_plan.h).
#include "config/restart_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/platform.h"

namespace {

constexpr uint64_t LongestDuration = 49ull * 24 * 3600 * 1000;

const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// Reads 1 to maxDigits decimal digits; false without one.
bool ReadDigits(const char** text, int maxDigits, uint64_t* value) {
    const char* at = *text;
    uint64_t read = 0;
    int count = 0;
    while (std::isdigit(static_cast<unsigned char>(*at)) && count < maxDigits) {
        read = read * 10 + static_cast<uint64_t>(*at - '0');
        ++at;
        ++count;
    }
    if (count == 0 || std::isdigit(static_cast<unsigned char>(*at))) return false;
    *text = at;
    *value = read;
    return true;
}

// One of a day's 1440 minutes, "H:MM" or "HH:MM".
bool ReadTimeOfDay(const char** text, int* minutes) {
    const char* at = *text;
    uint64_t hours = 0;
    uint64_t mins = 0;
    if (!ReadDigits(&at, 2, &hours) || *at != ':') return false;
    ++at;
    const char* minuteStart = at;
    if (!ReadDigits(&at, 2, &mins) || at - minuteStart != 2) return false;
    if (hours > 23 || mins > 59) return false;
    *minutes = static_cast<int>(hours * 60 + mins);
    *text = at;
    return true;
}

bool OffsetAt(LocalOffsetAt offsetAt, uint64_t moment, int64_t* offset) {
    int minutes = 0;
    if (!offsetAt(moment, &minutes)) return false;
    *offset = static_cast<int64_t>(minutes) * static_cast<int64_t>(FileTimeMinute);
    return true;
}

}  // namespace

bool ReadDuration(const char* text, uint64_t* milliseconds) {
    const char* at = SkipBlanks(text);
    uint64_t count = 0;
    if (!ReadDigits(&at, 9, &count)) return false;
    uint64_t unit = 1000;
    switch (*at) {
        case 's': case 'S': ++at; break;
        case 'm': case 'M': unit = 60 * 1000; ++at; break;
        case 'h': case 'H': unit = 3600 * 1000; ++at; break;
        case 'd': case 'D': unit = 24 * 3600 * 1000; ++at; break;
        default: break;
    }
    if (*SkipBlanks(at) != '\0') return false;
    uint64_t total = count * unit;
    if (total == 0 || total > LongestDuration) return false;
    *milliseconds = total;
    return true;
}

bool ReadTimesOfDay(const char* text, std::vector<int>* minutes) {
    std::vector<int> read;
    const char* at = SkipBlanks(text);
    for (;;) {
        int one = 0;
        if (!ReadTimeOfDay(&at, &one)) return false;
        read.push_back(one);
        at = SkipBlanks(at);
        if (*at == '\0') break;
        if (*at != ',') return false;
        at = SkipBlanks(at + 1);
    }
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    if (read.size() > static_cast<size_t>(MostPlannedTimes)) return false;
    *minutes = read;
    return true;
}

bool LocalOffsetOfMachine(uint64_t fileTime, int* offsetMinutes) {
    os::SystemTime local{};
    return os::LocalTimeOf(fileTime, &local, offsetMinutes) != 0;
}

uint64_t EveryDue(uint64_t launchTick, uint64_t everyMilliseconds) { return launchTick + everyMilliseconds; }

bool RunMomentOf(uint64_t localMidnight, int minutes, LocalOffsetAt offsetAt, uint64_t* moment) {
    const uint64_t local = localMidnight + static_cast<uint64_t>(minutes) * FileTimeMinute;
    // A zone changes its offset at most once within a day and a half either
    // side: the offsets well before and well after are the only candidates.
    const uint64_t margin = 36 * 60 * FileTimeMinute;
    int64_t before = 0;
    int64_t after = 0;
    if (!OffsetAt(offsetAt, local - margin, &before) || !OffsetAt(offsetAt, local + margin, &after)) return false;
    bool found = false;
    uint64_t earliest = 0;
    for (int64_t offset : {before, after}) {
        const uint64_t candidate = static_cast<uint64_t>(static_cast<int64_t>(local) - offset);
        int64_t there = 0;
        if (!OffsetAt(offsetAt, candidate, &there)) return false;
        if (there != offset) continue;
        if (!found || candidate < earliest) earliest = candidate;
        found = true;
    }
    if (!found) {
        // The time falls in the gap of a change to daylight saving: it runs
        // at the change itself, the first moment after the gap, found to the
        // minute between the two readings that both miss it.
        uint64_t low = static_cast<uint64_t>(static_cast<int64_t>(local) - after);
        uint64_t high = static_cast<uint64_t>(static_cast<int64_t>(local) - before);
        if (low > high) std::swap(low, high);
        while (high - low > FileTimeMinute) {
            const uint64_t middle = low + (high - low) / 2;
            int64_t there = 0;
            if (!OffsetAt(offsetAt, middle, &there)) return false;
            (there == before ? low : high) = middle;
        }
        earliest = high - high % FileTimeMinute;
        int64_t there = 0;
        if (!OffsetAt(offsetAt, earliest, &there)) return false;
        if (there == before) earliest += FileTimeMinute;
    }
    *moment = earliest;
    return true;
}

bool NextTimeOfDay(const std::vector<int>& times, uint64_t after, LocalOffsetAt offsetAt, uint64_t* moment) {
    if (times.empty()) return false;
    int64_t offset = 0;
    if (!OffsetAt(offsetAt, after, &offset)) return false;
    const uint64_t localNow = static_cast<uint64_t>(static_cast<int64_t>(after) + offset);
    const uint64_t today = localNow - localNow % FileTimeDay;
    // From the local day before (a repeated hour can put one of its moments
    // past after) to two days on (a time just passed runs tomorrow).
    for (uint64_t day = today - FileTimeDay; day <= today + 2 * FileTimeDay; day += FileTimeDay) {
        for (int minutes : times) {
            uint64_t candidate = 0;
            if (!RunMomentOf(day, minutes, offsetAt, &candidate)) return false;
            if (candidate > after) {
                *moment = candidate;
                return true;
            }
        }
    }
    return false;
}
