#include "config/size_reading.h"

#include "config/ascii_case.h"

static bool Blank(char c) { return c == ' ' || c == '\t'; }

bool ReadSize(const char* text, uint64_t* bytes) {
    while (Blank(*text)) ++text;
    if (*text < '0' || *text > '9') return false;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    int shift = 0;
    switch (AsciiLower(*text)) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        case 't': shift = 40; break;
        default: break;
    }
    if (shift != 0) {
        ++text;
        if (AsciiLower(*text) == 'b') ++text;
        if (value > (UINT64_MAX >> shift)) return false;
        value <<= shift;
    }
    while (Blank(*text)) ++text;
    if (*text != '\0') return false;
    *bytes = value;
    return true;
}

std::string FormatSize(uint64_t bytes) {
    static const char* const Units[] = {"TiB", "GiB", "MiB", "KiB"};
    for (int i = 0; i < 4; ++i) {
        int shift = 40 - 10 * i;
        uint64_t unit = uint64_t{1} << shift;
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes >> shift) + " " + Units[i];
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
