// What a look at a program's sign of life ("AliveWhen") decides, as a pure
// function of what it saw and when: nothing here looks, waits or logs.
#pragma once

#include <cstdint>

enum class AliveVerdict {
    NotYet,    // within one "AliveTimeout" of the launch or of readiness: not judged
    Alive,     // the sign was seen, now or within the timeout
    NotAlive,  // missing for the whole timeout: restart it
};

// tick: now; armedTick: the launch or the end of its readiness wait;
// lastSignTick: when the sign was last seen (armedTick until it is);
// seenNow: this look saw it. All GetTickCount64 times.
AliveVerdict JudgeAlive(uint64_t tick, uint64_t armedTick, uint64_t lastSignTick, uint32_t timeout, bool seenNow);
