// Ending a slot's program: ask it to quit, give it up to "PauseEnd"
// milliseconds to leave, then end it for certain. Stops run from the highest
// slot down, starts from the lowest up.
#include "config/config.h"
#include "log/log.h"
#include "supervisor/process_table.h"
#include "supervisor/slot_end.h"
#include "supervisor/slot_job.h"
#include "supervisor/stop.h"
#include "supervisor/supervisor.h"

uint32_t PauseEndMilliseconds(int slot) {
    char section[TextRoom];
    FormatSlotSection(slot, section);
    int32_t pause = GetConfigInteger(section, "PauseEnd");
    return pause <= 0 ? 50u : static_cast<uint32_t>(pause);
}

uint32_t StopCostMilliseconds(int slot) { return PauseEndMilliseconds(slot) + TerminationWaitMilliseconds; }

bool StopProcessIfAny(int slot) {
    LockSlot(slot);
    SlotRecord& record = Slot(slot);
    EndPause(slot);
    // A stop, and so a restart, cancels a relaunch due and starts the count anew.
    NoteRelaunch(slot, 0, 0);
    bool occupied = record.process.hProcess != nullptr;
    if (occupied) {
        NoteStopping(slot);
        uint32_t pause = PauseEndMilliseconds(slot);
        os::PostThreadMessageA(record.process.dwThreadId, os::WM_QUIT, 0, 0);
        // The wait ends as soon as the program is gone, which is at once for
        // one that ended long before.
        if (os::WaitForSingleObject(record.process.hProcess, pause) != os::WAIT_OBJECT_0) {
            int ended = TerminateSlotJob(slot);
            if (!ended) ended = os::TerminateProcess(record.process.hProcess, 0);
            uint32_t error = os::GetLastError();
            // A program already on its way out refuses to be ended again: what
            // counts is whether it is gone after the wait.
            uint32_t gone = os::WaitForSingleObject(record.process.hProcess, TerminationWaitMilliseconds);
            if (gone != os::WAIT_OBJECT_0) {
                if (ended) error = gone == os::WAIT_TIMEOUT ? os::WAIT_TIMEOUT : os::GetLastError();
                // Emptied, the slot would leave the program running unsupervised
                // and let a second copy be launched beside it.
                KeepUnended(slot, error);
                UnlockSlot(slot);
                WriteLogf("Failed to end process %d, error code = %d", slot, static_cast<int>(error));
                return true;
            }
        }
        uint32_t exitCode = 0;
        if (os::GetExitCodeProcess(record.process.hProcess, &exitCode)) NoteEndNow(slot, exitCode);
        EmptySlot(slot);
    }
    UnlockSlot(slot);
    return occupied;
}

void StopProcess(int slot) { StopProcessIfAny(slot); }

void RestartProcess(int slot) {
    StopProcess(slot);
    StartProcess(slot);
}

void StopAllProcesses() {
    for (int slot = SlotCount - 1; slot >= 0; --slot) StopProcess(slot);
}

void RestartAllProcesses() {
    StopAllProcesses();
    StartAllProcesses();
}
