// What every bench program shares: a millisecond clock and the one line per
// measurement that bench/harness.py reads ("sample <benchmark> <side> <ms>",
// side "ours" or "floor").
#pragma once

#include <windows.h>

#include <cstdio>

inline double NowMilliseconds() {
    LARGE_INTEGER count, frequency;
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

inline void PrintSample(const char* benchmark, const char* side, double milliseconds) {
    std::printf("sample %s %s %.3f\n", benchmark, side, milliseconds);
    std::fflush(stdout);
}

// A bench run that cannot measure what it was asked to says why and stops.
inline int Fail(const char* what, unsigned long error) {
    std::printf("error %s, error code = %lu\n", what, error);
    std::fflush(stdout);
    return 1;
}

// Sets the file's write time a minute into the past: Wine takes a file changed
// within about two seconds for one that may change again and parses an INI
// anew on every lookup then.
inline bool AgeFile(const char* path) {
    HANDLE file = ::CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= 60ull * 10000000u;  // 100 ns units
    FILETIME past{time.LowPart, time.HighPart};
    BOOL set = ::SetFileTime(file, nullptr, nullptr, &past);
    ::CloseHandle(file);
    return set != FALSE;
}
