/*
 * Lets a program above its mark restart only once its run has outlasted the guard's delay for the
 * count so far.
 */
#include "supervisor/looks/memory_verdict.h"

MemoryVerdict DecideMemoryLook(uint64_t figure, uint64_t mark, uint64_t runMilliseconds, uint32_t quickRestarts,
                               const GuardSettings& guard) {
    if (figure <= mark) return MemoryVerdict{MemoryAction::Keep, quickRestarts, 0};
    const uint64_t hold = RestartDelayMilliseconds(quickRestarts, guard);
    // With a hold of 8000 and a run of 3000, 5000 ms remain; the count stays, since nothing was
    // restarted.
    if (runMilliseconds < hold)
        return MemoryVerdict{MemoryAction::HeldBack, quickRestarts, static_cast<uint32_t>(hold - runMilliseconds)};
    const bool quick = runMilliseconds < guard.throttle;
    // Stops at UINT32_MAX, as wrapping to 0 would forget the quick runs.
    const uint32_t count = quickRestarts == UINT32_MAX ? quickRestarts : quickRestarts + 1;
    return MemoryVerdict{MemoryAction::Restart, quick ? count : 0, 0};
}
