#include "supervisor/launch/restart_guard.h"

static uint32_t NotNegative(int32_t value) { return value < 0 ? 0u : static_cast<uint32_t>(value); }

GuardSettings GuardSettingsOf(int32_t throttle, int32_t delay, int32_t delayMax) {
    return GuardSettings{NotNegative(throttle), NotNegative(delay), NotNegative(delayMax)};
}

uint32_t RestartDelayMilliseconds(uint32_t failedStarts, const GuardSettings& settings) {
    if (failedStarts == 0) return 0;
    // delay is below 2^31, so shifted by at most 32 it stays within 64 bits,
    // and any shift past 32 is past every cap.
    uint32_t shift = failedStarts - 1 > 32 ? 32 : failedStarts - 1;
    uint64_t doubled = static_cast<uint64_t>(settings.delay) << shift;
    return doubled < settings.delayMax ? static_cast<uint32_t>(doubled) : settings.delayMax;
}

static GuardDecision Delayed(uint32_t failedStarts, const GuardSettings& settings, uint64_t now) {
    // The count stops short of wrapping: at the cap, one more makes no difference.
    uint32_t count = failedStarts == UINT32_MAX ? failedStarts : failedStarts + 1;
    uint32_t delay = RestartDelayMilliseconds(count, settings);
    return GuardDecision{Relaunch::At, now + delay, count, delay};
}

GuardDecision DecideAfterEnd(bool restart, uint64_t runMilliseconds, uint32_t failedStarts,
                             const GuardSettings& settings, uint64_t now) {
    if (!restart) return GuardDecision{Relaunch::Leave, 0, 0, 0};
    if (runMilliseconds >= settings.throttle) return GuardDecision{Relaunch::Now, now, 0, 0};
    return Delayed(failedStarts, settings, now);
}

GuardDecision DecideAfterFailedLaunch(bool restart, uint32_t failedStarts, const GuardSettings& settings,
                                      uint64_t now) {
    if (!restart) return GuardDecision{Relaunch::Leave, 0, 0, 0};
    return Delayed(failedStarts, settings, now);
}
