// The stop of the whole service: launches close at once, then the slots are
// stopped from 126 down to 0 while the manager is told how far the stop has
// come and how long the rest may take, and only then that it is done.
#include "supervisor/stop.h"
#include "supervisor/supervisor.h"

constexpr uint32_t ProgressMilliseconds = 20;

// What each occupied slot's stop may take, as estimated when the stop began:
// the stop's own plan, made without the slots' locks, not a fact of the slots.
static uint32_t StopCosts[SlotCount];

uint32_t BeginServiceStop() {
    CloseLaunches();
    uint64_t total = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        StopCosts[slot] = SlotOccupied(slot) ? StopCostMilliseconds(slot) : 0;
        total += StopCosts[slot];
    }
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

void StopServiceSlots(StopProgress progress) {
    uint64_t remaining = 0;
    for (uint32_t cost : StopCosts) remaining += cost;
    uint32_t checkpoint = 1;
    uint64_t reported = os::GetTickCount64();
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        // Every slot, not only those that seemed occupied: a launch that
        // began before launches closed may be finishing under the lock.
        if (!StopProcessIfAny(slot)) continue;
        remaining -= remaining < StopCosts[slot] ? remaining : StopCosts[slot];
        // A report is a round trip to the manager (2 to 3 ms under Wine), as
        // long as a program that leaves on its request takes to go: the
        // slots that go that fast are told together, one report at most
        // every ProgressMilliseconds, well within the hint of the last.
        uint64_t now = os::GetTickCount64();
        if (now - reported < ProgressMilliseconds) continue;
        reported = now;
        progress(++checkpoint, remaining > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(remaining), false);
    }
    // A reader after the stopped report sees every slot empty.
    FlushStatus();
    progress(0, 0, true);
}
