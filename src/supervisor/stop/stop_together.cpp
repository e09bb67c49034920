// A stop of every slot at once ([Settings] "StopTogether"): every occupied
// slot is asked first, from 126 down to 0, then each gets the requests its
// plan held back when its own time comes (All's Ctrl+C), then all are waited
// for, each up to its own "PauseEnd" from its own request, then those still
// there are ended together and waited for once. What it takes is the longest wait, not
// their sum. No slot's lock is held through a wait: a slot being stopped is
// marked Stopping, and the relaunchers leave it alone. The stops of all
// slots ("-b 127") are here too, since they run one way or the other.
#include "config/config.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/stop/stop.h"
#include "supervisor/stop/stop_requests.h"

bool ReadAllStopSettings(StopSettings (&settings)[SlotCount]) {
    bool any = false;
    for (int slot = 0; slot < SlotCount; ++slot) {
        settings[slot].pause = 0;
        any = any || SlotOccupied(slot);
    }
    // Nothing to read for: a slot whose launch is finishing reads its own.
    if (!any) return false;
    ConfigSnapshot snapshot;
    uint32_t error;
    // One that cannot be read is asked key by key, as before.
    ReadConfigSnapshot(&snapshot, &error);
    char together[TextRoom];
    SnapshotText(snapshot, "Settings", "StopTogether", together);
    for (int slot = 0; slot < SlotCount; ++slot)
        if (SlotOccupied(slot)) ReadStopSettings(snapshot, slot, &settings[slot]);
    ForgetConfigSnapshot(&snapshot);
    return ReadYesFlag(together);
}

namespace {

// A stop of all slots for a restart: the control worker runs one at a time.
StopSettings AllSettings[SlotCount];

// The stop's own, one stop at a time: the control worker runs it.
SlotStop Stops[SlotCount];
bool Occupied[SlotCount];
bool Gone[SlotCount];

uint64_t LongestWait(uint64_t deadline) {
    uint64_t now = os::GetTickCount64();
    return (deadline > now ? deadline - now : 0) + TerminationWaitMilliseconds;
}

}  // namespace

void StopSlotsTogether(StopProgress progress, const StopSettings* settings, uint32_t estimate) {
    StopReports reports = BeginStopReports(progress, estimate);
    uint64_t latest = 0;
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        LockSlot(slot);
        bool known = settings != nullptr && settings[slot].pause != 0;
        Occupied[slot] = AskToStop(slot, known ? &settings[slot] : nullptr, &Stops[slot]);
        UnlockSlot(slot);
        Gone[slot] = !Occupied[slot];
        if (Occupied[slot] && Stops[slot].deadline > latest) latest = Stops[slot].deadline;
    }
    OfferProgress(&reports, LongestWait(latest), true);
    reports.endsBy = latest + TerminationWaitMilliseconds;
    // The requests held back, each slot's when its own time comes: the
    // earliest first, so that none waits behind a later one.
    for (;;) {
        int next = -1;
        for (int slot = SlotCount - 1; slot >= 0; --slot)
            if (Occupied[slot] && Stops[slot].holding && (next < 0 || Stops[slot].heldBackAt < Stops[next].heldBackAt))
                next = slot;
        if (next < 0) break;
        if (AwaitHeldBack(&Stops[next], &reports)) {
            LockSlot(next);
            SendHeldBackRequests(next, Stops[next].request);
            UnlockSlot(next);
        }
        OfferProgress(&reports, LongestWait(latest));
    }
    // One after another, each to its own deadline: together they take the
    // longest wait, and a program that leaves early ends its own at once.
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        if (!Occupied[slot]) continue;
        Gone[slot] = AwaitLeaving(slot, Stops[slot], &reports);
        OfferProgress(&reports, LongestWait(latest));
    }
    bool ending = false;
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        if (Gone[slot]) continue;
        LockSlot(slot);
        EndProgram(slot, &Stops[slot]);
        UnlockSlot(slot);
        ending = true;
    }
    if (ending) {
        uint64_t bound = os::GetTickCount64() + TerminationWaitMilliseconds;
        OfferProgress(&reports, TerminationWaitMilliseconds, true);
        reports.endsBy = bound;
        for (int slot = SlotCount - 1; slot >= 0; --slot)
            if (!Gone[slot]) Gone[slot] = AwaitEnd(&Stops[slot], bound, &reports);
    }
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        if (!Occupied[slot]) continue;
        LockSlot(slot);
        bool gone = FinishStop(slot, Stops[slot], Gone[slot]);
        UnlockSlot(slot);
        if (!gone) LogUnended(slot, Stops[slot]);
    }
}

void StopAllProcesses() {
    if (ReadAllStopSettings(AllSettings)) {
        StopSlotsTogether(nullptr, AllSettings);
        return;
    }
    for (int slot = SlotCount - 1; slot >= 0; --slot)
        StopProcessIfAny(slot, AllSettings[slot].pause != 0 ? &AllSettings[slot] : nullptr);
}

void RestartAllProcesses() {
    StopAllProcesses();
    StartAllProcesses();
}
