// What the example programs share: their command line, FILE [SECONDS], and
// timestamped lines about themselves appended to FILE. The file is opened and
// closed for each line, so it can be read, moved or emptied while they run,
// and every line names the process id, so a relaunch shows as a new id.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

inline void AppendTrace(const char* path, const char* program, const char* event) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char line[1024];
    int length = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s pid %lu: %s\r\n",
                               now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                               program, GetCurrentProcessId(), event);
    if (length < 0) return;
    if (length >= static_cast<int>(sizeof line)) length = sizeof line - 1;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// What one example run knows: its name, the file it traces to and its period.
struct Example {
    const char* name;
    const char* file;
    int seconds;
};

// Reads the examples' common command line, FILE [SECONDS], with the seconds
// defaulting to fallbackSeconds and at least 1, and traces "started". Prints
// the usage and returns 0 when FILE is missing.
inline int StartExample(int argc, char** argv, const char* name, int fallbackSeconds, Example* example) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", name);
        return 0;
    }
    example->name = name;
    example->file = argv[1];
    example->seconds = argc > 2 ? std::atoi(argv[2]) : fallbackSeconds;
    if (example->seconds < 1) example->seconds = 1;
    AppendTrace(example->file, name, "started");
    return 1;
}

inline void Trace(const Example& example, const char* event) { AppendTrace(example.file, example.name, event); }

inline DWORD PeriodMilliseconds(const Example& example) { return static_cast<DWORD>(example.seconds) * 1000; }
