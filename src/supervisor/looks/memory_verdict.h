// What a look at a slot's memory decides, as a pure function of the figure,
// the mark, how long the program has run and the crash-loop guard: nothing
// here reads the clock, the platform or the configuration. The looks'
// thread carries it out.
#pragma once

#include <cstdint>

#include "supervisor/launch/restart_guard.h"

enum class MemoryAction {
    Keep,      // at or below the mark: looked at again a period on
    Restart,   // above it: restarted as "-b n" does
    HeldBack,  // above it, but the guard holds a program that keeps coming back above it
};

struct MemoryVerdict {
    MemoryAction action;
    uint32_t quickRestarts;  // the guard's count from here on
    // HeldBack: milliseconds until the guard lets it be restarted.
    uint32_t holdMilliseconds;
};

// A program above the mark after a run shorter than the guard's throttle
// counts as a failed start: after n of them in a row it is restarted only
// once it has run the delay the guard gives n failed starts
// (RestartDelayMilliseconds), so a program above the mark at once is
// restarted ever more slowly, up to "RestartDelayMax", not in a tight loop.
MemoryVerdict DecideMemoryLook(uint64_t figure, uint64_t mark, uint64_t runMilliseconds, uint32_t quickRestarts,
                               const GuardSettings& guard);
