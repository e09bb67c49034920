// Which of a program's output goes to its file now, and the time stamps in
// front of its lines. Pure, so that the capture only carries it out.
//
// What ends without a line end is held back, so that a rotation never cuts a
// line whose end has not come yet; but not for long, so that a prompt
// without a line end still shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most an unterminated tail is held back: its bytes, and the time since
// its first byte came.
constexpr size_t HeldTailMostBytes = 64 * 1024;
constexpr uint32_t HeldTailMilliseconds = 1000;

// How much of the output waiting (data, length) is written now: all of it
// when it ends in a line end, when tailDue (the tail has waited its time, or
// the run has ended) or when its unterminated tail holds HeldTailMostBytes or
// more; otherwise up to and with its last line end, nothing when it has none.
size_t OutputToWrite(const char* data, size_t length, bool tailDue);

// Appends data to stamped with stamp and a blank in front of every line that
// begins in it. *lineBegins tells whether data begins a line, and is left
// telling whether what comes next does.
void StampLines(const char* data, size_t length, const std::string& stamp, bool* lineBegins, std::string* stamped);
