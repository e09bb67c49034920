// "RestartAboveMemory" and "MemoryCheckSeconds": the memory mark above which
// a slot's program is restarted, and how often it is looked at. Pure: the
// launch and "-t" read them alike.
#pragma once

#include <cstdint>

// A size as ReadSize reads it ("512M", "2G"), above 0. False for anything
// else; the empty text is no mark and reads true with *bytes 0.
bool ReadMemoryMark(const char* text, uint64_t* bytes);

// Whole seconds from 1 to a day, blanks around them allowed, in
// milliseconds. False for anything else.
constexpr uint32_t LongestCheckSeconds = 86400;
constexpr uint32_t DefaultCheckMilliseconds = 10000;  // "MemoryCheckSeconds"'s default
bool ReadCheckSeconds(const char* text, uint32_t* milliseconds);
