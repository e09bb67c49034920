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
