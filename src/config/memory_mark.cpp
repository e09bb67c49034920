#include "config/memory_mark.h"

#include "config/size_reading.h"

bool ReadMemoryMark(const char* text, uint64_t* bytes) {
    const char* at = text;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '\0') {
        *bytes = 0;
        return true;
    }
    uint64_t size = 0;
    if (!ReadSize(text, &size) || size == 0) return false;
    *bytes = size;
    return true;
}

bool ReadCheckSeconds(const char* text, uint32_t* milliseconds) {
    const char* at = text;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at < '0' || *at > '9') return false;
    uint64_t seconds = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        seconds = seconds * 10 + static_cast<uint64_t>(*at - '0');
        if (seconds > LongestCheckSeconds) return false;
    }
    while (*at == ' ' || *at == '\t') ++at;
    if (*at != '\0' || seconds < 1) return false;
    *milliseconds = static_cast<uint32_t>(seconds * 1000);
    return true;
}
