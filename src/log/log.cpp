// Every writer in the process takes LogLock for the whole entry; writers in
// other processes (the service and an administration run share the file) are
// kept apart by the file lock that AppendToFile takes.
#include "log/log.h"

#include <cstdarg>
#include <cstdio>

#include "app/paths.h"

static os::CriticalSection LogLock;

void CreateLogLock() { os::InitializeCriticalSection(&LogLock); }

void ReleaseLogLock() { os::DeleteCriticalSection(&LogLock); }

std::string FormatLogEntry(const os::SystemTime& time, const char* message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d, %02d:%02d:%02d", time.wMonth, time.wDay,
                  time.wYear, time.wHour, time.wMinute, time.wSecond);
    // Text-mode output: each line feed, the message's own included, becomes CR LF.
    std::string entry;
    auto put = [&entry](const char* text) {
        for (; *text; ++text) {
            if (*text == '\n') entry += '\r';
            entry += *text;
        }
    };
    put(stamp);
    put("\n    ");
    put(message);
    put("\n");
    return entry;
}

void WriteLog(const char* message) {
    os::EnterCriticalSection(&LogLock);
    os::SystemTime now;
    os::GetLocalTime(&now);
    std::string entry = FormatLogEntry(now, message);
    os::AppendToFile(LogPath, entry.data(), entry.size());
    os::LeaveCriticalSection(&LogLock);
}

void WriteLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&message[0], message.size() + 1, format, again);
    va_end(again);
    WriteLog(message.c_str());
}
