#include "log/log_entry.h"

#include <cstdio>

size_t FormatLogEntry(const os::SystemTime& time, const char* message, char entry[LogEntryRoom]) {
    size_t length = static_cast<size_t>(std::snprintf(entry, LogEntryRoom, "%02d/%02d/%04d, %02d:%02d:%02d\r\n    ",
                                                      time.wMonth, time.wDay, time.wYear, time.wHour, time.wMinute,
                                                      time.wSecond));
    // Text-mode output: each line feed of the message becomes CR LF. A message
    // longer than the room, which no caller composes, is cut.
    for (size_t used = 0; *message != '\0' && used < LogMessageRoom - 1; ++message, ++used) {
        if (*message == '\n') entry[length++] = '\r';
        entry[length++] = *message;
    }
    entry[length++] = '\r';
    entry[length++] = '\n';
    entry[length] = '\0';
    return length;
}
