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
