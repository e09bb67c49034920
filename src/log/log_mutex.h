// The writers' lock across processes (log_mutex.cpp), for log.cpp.
#pragma once

#include <string>

#include "platform/platform.h"

// "Global\quorvane-log-" and 16 hexadecimal digits of a hash of the path,
// which ignores ASCII case and tells '/' and '\' not apart; in a fixed room,
// since it is made for every entry.
constexpr size_t LogMutexNameRoom = 64;
void FormatLogMutexName(const char* logPath, char name[LogMutexNameRoom]);
inline std::string LogMutexName(const char* logPath) {
    char name[LogMutexNameRoom];
    FormatLogMutexName(logPath, name);
    return name;
}

// The mutex, taken, or null when it could not be had within about 100 ms
// (a writer held it) or at all: the entry is then written without it.
os::Handle TakeLogMutex(const char* logPath);
// Releases and closes what TakeLogMutex gave; nothing for null.
void GiveLogMutex(os::Handle mutex);
