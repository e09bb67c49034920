// Ending a slot's program: ask it to quit as its "StopRequest" says (All
// holds Ctrl+C back for a third of the wait), give it up to "PauseEnd"
// milliseconds to leave, then end it for certain. Stops run from the highest
// slot down, starts from the lowest up.
#include "supervisor/stop/stop.h"

#include <cstdio>

#include "config/config.h"
#include "log/log.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/launch/slot_end.h"
#include "supervisor/launch/slot_job.h"
#include "supervisor/stop/stop_requests.h"

void ReadStopSettings(const ConfigSnapshot& snapshot, int slot, StopSettings* settings) {
    char section[TextRoom];
    FormatSlotSection(slot, section);
    static constexpr ConfigKey Keys[] = {"PauseEnd", "StopRequest"};
    char values[2][TextRoom];
    SnapshotTexts(snapshot, section, Keys, 2, values);
    int32_t pause = ReadInteger(values[0]);
    settings->pause = pause <= 0 ? 50u : static_cast<uint32_t>(pause);
    std::snprintf(settings->request, TextRoom, "%s", values[1]);
}

static uint32_t Until(uint64_t deadline) {
    uint64_t now = os::GetTickCount64();
    return deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
}

bool AskToStop(int slot, const StopSettings* settings, SlotStop* stop) {
    const SlotRecord& record = Slot(slot);
    EndPause(slot);
    // A stop, and so a restart, cancels a relaunch due and starts the count anew.
    NoteRelaunch(slot, 0, 0);
    *stop = SlotStop{};
    if (record.process.hProcess == nullptr) return false;
    NoteStopping(slot);
    StopSettings read;
    if (settings == nullptr) {
        ReadStopSettings(ConfigSnapshot{}, slot, &read);
        settings = &read;
    }
    stop->process = record.process.hProcess;
    uint64_t asked = os::GetTickCount64();
    stop->deadline = asked + settings->pause;
    stop->request = SendStopRequests(slot, settings->request);
    stop->holding = HoldsRequestsBack(stop->request);
    stop->heldBackAt = asked + HeldBackDelay(settings->pause);
    return true;
}

bool AwaitHeldBack(SlotStop* stop, StopReports* reports) {
    if (!stop->holding) return false;
    stop->holding = false;
    return WaitReporting(stop->process, stop->heldBackAt, reports) != os::WAIT_OBJECT_0;
}

bool AwaitLeaving(int slot, const SlotStop& stop, StopReports* reports) {
    // The wait ends as soon as the program is gone, which is at once for
    // one that ended long before.
    bool left = WaitReporting(stop.process, stop.deadline, reports) == os::WAIT_OBJECT_0;
    // A tree asked as a whole winds up as a whole: "cmd /c" may leave at
    // once on Ctrl+C while the program it started is still finishing.
    if (left && stop.request != StopRequest::Quit) left = WaitForSlotJob(slot, Until(stop.deadline));
    return left;
}

void EndProgram(int slot, SlotStop* stop) {
    stop->ended = TerminateSlotJob(slot);
    if (!stop->ended) stop->ended = os::TerminateProcess(stop->process, 0);
    stop->error = os::GetLastError();
}

bool AwaitEnd(SlotStop* stop, uint64_t deadline, StopReports* reports) {
    // A program already on its way out refuses to be ended again: what
    // counts is whether it is gone after the wait.
    uint32_t gone = WaitReporting(stop->process, deadline, reports);
    if (gone == os::WAIT_OBJECT_0) return true;
    if (stop->ended) stop->error = gone == os::WAIT_TIMEOUT ? os::WAIT_TIMEOUT : os::GetLastError();
    return false;
}

bool FinishStop(int slot, const SlotStop& stop, bool gone) {
    if (!gone) {
        // Emptied, the slot would leave the program running unsupervised
        // and let a second copy be launched beside it.
        KeepUnended(slot, stop.error);
        return false;
    }
    uint32_t exitCode = 0;
    if (os::GetExitCodeProcess(stop.process, &exitCode)) NoteEndNow(slot, exitCode);
    EmptySlot(slot);
    return true;
}

void LogUnended(int slot, const SlotStop& stop) {
    WriteLogf("Failed to end process %d, error code = %d", slot, static_cast<int>(stop.error));
}

bool StopProcessIfAny(int slot, const StopSettings* settings, StopReports* reports) {
    LockSlot(slot);
    SlotStop stop;
    bool occupied = AskToStop(slot, settings, &stop), gone = true;
    if (occupied) {
        if (AwaitHeldBack(&stop, reports)) SendHeldBackRequests(slot, stop.request);
        if (!AwaitLeaving(slot, stop, reports)) {
            EndProgram(slot, &stop);
            gone = AwaitEnd(&stop, os::GetTickCount64() + TerminationWaitMilliseconds, reports);
        }
        gone = FinishStop(slot, stop, gone);
    }
    UnlockSlot(slot);
    if (!gone) LogUnended(slot, stop);
    return occupied;
}

void StopProcess(int slot) { StopProcessIfAny(slot); }

// A slot that held no program is started as the start of the service starts
// it, its readiness waited for: whoever waits for the restart's end (the
// handler, "-a" going on to the next slot) then finds it ready.
void RestartProcess(int slot) {
    if (StopProcessIfAny(slot))
        StartProcess(slot);
    else
        StartProcessWhenReady(slot);
}
