// The crash-loop guard's decisions, as pure functions of what the slot's
// record knows, the slot's settings and the time: nothing here waits, locks,
// reads the configuration or logs. The exit watch carries them out.
#pragma once

#include <cstdint>

// "RestartThrottle", "RestartDelay", "RestartDelayMax" in milliseconds, a
// negative setting read as 0.
struct GuardSettings {
    uint32_t throttle;  // a run shorter than this is a failed start
    uint32_t delay;     // the wait after the first failed start in a row
    uint32_t delayMax;  // the cap of the doubling
};

GuardSettings GuardSettingsOf(int32_t throttle, int32_t delay, int32_t delayMax);

// The wait before the next launch after failedStarts failed starts in a row:
// min(delayMax, delay * 2^(failedStarts - 1)), and 0 for none.
uint32_t RestartDelayMilliseconds(uint32_t failedStarts, const GuardSettings& settings);

enum class Relaunch {
    Now,    // at once: the program ran long enough
    At,     // at a time: the guard delays it
    Leave,  // not at all: the slot does not ask for it
};

struct GuardDecision {
    Relaunch action;
    uint64_t at;            // Now: now; At: now + delay; Leave: 0
    uint32_t failedStarts;  // the count the record keeps from here on
    uint32_t delay;         // At: the milliseconds until the launch
};

// The slot's program ended after runMilliseconds, with failedStarts failed
// starts in a row before it; restart is the slot's "Restart".
GuardDecision DecideAfterEnd(bool restart, uint64_t runMilliseconds, uint32_t failedStarts,
                             const GuardSettings& settings, uint64_t now);
// A launch of the slot failed: one more failed start, retried on the same
// sequence.
GuardDecision DecideAfterFailedLaunch(bool restart, uint32_t failedStarts, const GuardSettings& settings,
                                      uint64_t now);
