// The readiness wait's decision at each look at the slot, as a pure function
// of what the look found and how long the wait has run: nothing here waits,
// locks, reads the configuration or logs. ready_wait.cpp carries it out.
#pragma once

#include <cstdint>

#include "config/slot_readiness.h"

struct ReadyLook {
    bool stopped;  // the slot was stopped or restarted, or launches closed
    bool met;      // the form's condition holds (port, file, output)
    bool ended;    // the program has ended, with exitCode
    uint32_t exitCode;
};

enum class ReadyStep {
    Wait,        // look again
    Ready,       // go on: the program is ready
    NotReady,    // go on: the timeout passed first
    EndedFirst,  // go on: the program ended before it was ready
    Stopped,     // go on: the wait was ended from outside
};

ReadyStep DecideReadiness(ReadyKind kind, const ReadyLook& look, uint64_t waitedMilliseconds,
                          uint32_t timeoutMilliseconds);

// How often the wait looks, in milliseconds: every 25 ms in general, and
// every 5 ms for a file, whose look is one read of its attributes (about
// 0.02 ms under Wine): a file made between looks is noticed 2.5 ms late on
// average instead of 12.5 ms. A port's look reads the system's TCP table,
// which costs about 17 ms under Wine.
constexpr uint32_t ReadyLookMilliseconds = 25;
constexpr uint32_t FileLookMilliseconds = 5;
uint32_t ReadyLookInterval(ReadyKind kind);
