// The stop of the whole service: launches close at once, then the slots are
// stopped from 126 down to 0, one after another or all together, while the
// manager is told how far the stop has come and how long the rest may take,
// and only then that it is done.
#include "supervisor/slots/process_table.h"
#include "supervisor/stop/stop.h"
#include "supervisor/supervisor.h"

namespace {

// The stop's own plan, made when it began without the slots' locks, not a
// fact of the slots: each occupied slot's "PauseEnd" and "StopRequest", from
// one read of the INI (a pause of 0 for a slot that seemed empty), and the
// estimate given the manager.
StopSettings Settings[SlotCount];
uint32_t Estimate;
bool Together;

uint32_t Clamped(uint64_t milliseconds) {
    return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

}  // namespace

bool AnySlotOccupied() {
    for (int slot = 0; slot < SlotCount; ++slot)
        if (SlotOccupied(slot)) return true;
    return false;
}

uint32_t BeginServiceStop() {
    CloseLaunches();
    Together = ReadAllStopSettings(Settings);
    uint64_t total = 0, longest = 0;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (Settings[slot].pause == 0) continue;
        uint64_t cost = uint64_t{Settings[slot].pause} + TerminationWaitMilliseconds;
        total += cost;
        if (cost > longest) longest = cost;
    }
    Estimate = Clamped(Together ? longest : total);
    return Estimate;
}

void StopServiceSlots(StopProgress progress) {
    if (Together) {
        StopSlotsTogether(progress, Settings, Estimate);
    } else {
        uint64_t remaining = 0;
        for (const StopSettings& settings : Settings)
            if (settings.pause != 0) remaining += uint64_t{settings.pause} + TerminationWaitMilliseconds;
        StopReports reports = BeginStopReports(progress, Estimate);
        for (int slot = SlotCount - 1; slot >= 0; --slot) {
            // Every slot, not only those that seemed occupied: a launch that
            // began before launches closed may be finishing under the lock.
            uint32_t pause = Settings[slot].pause;
            reports.endsBy = os::GetTickCount64() + remaining;
            if (!StopProcessIfAny(slot, pause != 0 ? &Settings[slot] : nullptr, &reports)) continue;
            uint64_t cost = pause != 0 ? uint64_t{pause} + TerminationWaitMilliseconds : 0;
            remaining -= remaining < cost ? remaining : cost;
            // What is left is what the slots still to go may take, so the
            // hint covers the time to the next report or the end.
            OfferProgress(&reports, remaining);
        }
    }
    FinishServiceStop(progress);
}

void FinishServiceStop(StopProgress progress) {
    // A reader after the stopped report sees every slot empty.
    FlushStatus();
    progress(0, 0, true);
}
