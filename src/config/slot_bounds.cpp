#include "config/slot_bounds.h"

#include <cstdio>
#include <cstring>

#include "config/ini_text.h"
#include "config/size_reading.h"

namespace {

constexpr const char* PriorityNames[] = {"Idle", "BelowNormal", "Normal", "AboveNormal", "High"};

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const char* value) {
    const char* end = value + std::strlen(value);
    while (Blank(*value)) ++value;
    while (end > value && Blank(end[-1])) --end;
    return std::string(value, end);
}

// A processor number at *at, its blanks skipped; false without digits.
// Large numbers are held at 1000, which is past every mask all the same.
bool ReadNumber(const char** at, uint32_t* number) {
    const char* p = *at;
    while (Blank(*p)) ++p;
    if (*p < '0' || *p > '9') return false;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 1000) value = value * 10 + static_cast<uint32_t>(*p - '0');
    while (Blank(*p)) ++p;
    *at = p;
    *number = value;
    return true;
}

}  // namespace

BoundReading ReadPriority(const char* value, ProgramPriority* priority) {
    *priority = ProgramPriority::Normal;
    std::string name = Trimmed(value);
    if (name.empty()) return BoundReading::Unset;
    for (int i = 0; i < 5; ++i)
        if (SameIniName(name, PriorityNames[i])) {
            *priority = static_cast<ProgramPriority>(i);
            return BoundReading::Set;
        }
    return SameIniName(name, "Realtime") ? BoundReading::Refused : BoundReading::Unreadable;
}

const char* PriorityName(ProgramPriority priority) { return PriorityNames[static_cast<int>(priority)]; }

BoundReading ReadProcessors(const char* value, uint32_t* mask) {
    *mask = 0;
    if (Trimmed(value).empty()) return BoundReading::Unset;
    uint32_t named = 0;
    bool pastMask = false;
    const char* at = value;
    for (;;) {
        uint32_t first = 0, last = 0;
        if (!ReadNumber(&at, &first)) return BoundReading::Unreadable;
        last = first;
        if (*at == '-') {
            ++at;
            if (!ReadNumber(&at, &last) || last < first) return BoundReading::Unreadable;
        }
        if (last > 31) pastMask = true;
        for (uint32_t n = first; n <= last && n <= 31; ++n) named |= uint32_t{1} << n;
        if (*at == '\0') break;
        if (*at++ != ',') return BoundReading::Unreadable;
    }
    if (pastMask) return BoundReading::Refused;
    *mask = named;
    return BoundReading::Set;
}

std::string FormatProcessors(uint32_t mask) {
    std::string text;
    for (int n = 0; n < 32;) {
        if ((mask >> n & 1) == 0) {
            ++n;
            continue;
        }
        int last = n;
        while (last < 31 && (mask >> (last + 1) & 1) != 0) ++last;
        char entry[32];
        if (last > n)
            std::snprintf(entry, sizeof entry, "%s%d-%d", text.empty() ? "" : ",", n, last);
        else
            std::snprintf(entry, sizeof entry, "%s%d", text.empty() ? "" : ",", n);
        text += entry;
        n = last + 1;
    }
    return text;
}

BoundReading ReadMemoryLimit(const char* value, uint32_t* bytes) {
    *bytes = 0;
    if (Trimmed(value).empty()) return BoundReading::Unset;
    uint64_t size = 0;
    if (!ReadSize(value, &size)) return BoundReading::Unreadable;
    if (size == 0) return BoundReading::Unset;
    if (size > UINT32_MAX) return BoundReading::Refused;
    *bytes = static_cast<uint32_t>(size);
    return BoundReading::Set;
}
