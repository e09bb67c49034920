// The stop of the whole service: launches close at once, then the slots are
// stopped from 126 down to 0, one after another or all together, while the
// manager is told how far the stop has come and how long the rest may take,
// and only then that it is done.
#include "supervisor/process_table.h"
#include "supervisor/stop.h"
#include "supervisor/supervisor.h"

namespace {

// The stop's own plan, made when it began without the slots' locks, not a
// fact of the slots: each occupied slot's "PauseEnd", looked up once per
// stop (0 for a slot that seemed empty), and the estimate given the manager.
uint32_t Pauses[SlotCount];
uint32_t Estimate;
bool Together;

uint32_t Clamped(uint64_t milliseconds) {
    return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

}  // namespace

uint32_t BeginServiceStop() {
    CloseLaunches();
    Together = StopsTogether();
    uint64_t total = 0, longest = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        Pauses[slot] = SlotOccupied(slot) ? PauseEndMilliseconds(slot) : 0;
        if (Pauses[slot] == 0) continue;
        uint64_t cost = uint64_t{Pauses[slot]} + TerminationWaitMilliseconds;
        total += cost;
        if (cost > longest) longest = cost;
    }
    Estimate = Clamped(Together ? longest : total);
    return Estimate;
}

void StopServiceSlots(StopProgress progress) {
    if (Together) {
        StopSlotsTogether(progress, Pauses);
    } else {
        uint64_t remaining = 0;
        for (uint32_t pause : Pauses)
            if (pause != 0) remaining += uint64_t{pause} + TerminationWaitMilliseconds;
        StopReports reports = BeginStopReports(progress, Estimate);
        for (int slot = SlotCount - 1; slot >= 0; --slot) {
            // Every slot, not only those that seemed occupied: a launch that
            // began before launches closed may be finishing under the lock.
            if (!StopProcessIfAny(slot, Pauses[slot])) continue;
            uint64_t cost = Pauses[slot] != 0 ? uint64_t{Pauses[slot]} + TerminationWaitMilliseconds : 0;
            remaining -= remaining < cost ? remaining : cost;
            // What is left is what the slots still to go may take, so the
            // hint covers the time to the next report or the end.
            OfferProgress(&reports, remaining);
        }
    }
    // A reader after the stopped report sees every slot empty.
    FlushStatus();
    progress(0, 0, true);
}
