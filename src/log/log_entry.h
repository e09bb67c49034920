// The log's entry as it lies on disk (log_entry.cpp): below both the writers
// (log.cpp) and the file (log_file.cpp), which compose entries alike.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// The room of a message: more than the longest one composed, whose every text
// field has at most 499 characters ("Failed to start program '%s' as user
// '%s', ..." has two). A longer message is cut to LogMessageRoom - 1.
constexpr size_t LogMessageRoom = 2048;
// The room of an entry: its time line and every line feed of the message
// doubled to CR LF.
constexpr size_t LogEntryRoom = 2 * LogMessageRoom + 32;

// The entry as it lies on disk: the time line, the message indented by four
// spaces, every line ended with CR LF. Returns its length.
size_t FormatLogEntry(const os::SystemTime& time, const char* message, char entry[LogEntryRoom]);
