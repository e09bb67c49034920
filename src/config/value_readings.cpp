#include "config/config.h"

int32_t ReadInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // No stored file can mean 1 by 4294967297: past the range the reading
    // is held at its limit, and the digits after are still read past.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value < limit) value = value * 10 + (*text - '0');
    if (value > limit) value = limit;
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsWholeNumber(const char* text) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (blank(*text)) ++text;
    if (*text == '+' || *text == '-') ++text;
    const char* digits = text;
    while (*text >= '0' && *text <= '9') ++text;
    if (text == digits) return false;
    while (blank(*text)) ++text;
    return *text == '\0';
}

bool ReadYesFlag(const char* text) { return text[0] == '1' || text[0] == 'Y' || text[0] == 'y'; }
