// Ending a slot's program: ask it to quit, give it "PauseEnd" milliseconds,
// then end it for certain. Stops run from the highest slot down, starts from
// the lowest up.
#include "config/config.h"
#include "supervisor/process_table.h"

// Termination is asynchronous; a stop must mean the program is gone.
constexpr uint32_t TerminationWaitMilliseconds = 5000;

void StopProcess(int slot) {
    LockSlot(slot);
    ProcessSlot& entry = ProcessTable[slot];
    if (entry.hProcess != nullptr) {
        char section[TextRoom];
        FormatSlotSection(slot, section);
        int32_t pause = GetConfigInteger(section, "PauseEnd");
        if (pause <= 0) pause = 50;
        os::PostThreadMessageA(entry.dwThreadId, os::WM_QUIT, 0, 0);
        os::Sleep(static_cast<uint32_t>(pause));
        os::TerminateProcess(entry.hProcess, 0);
        os::WaitForSingleObject(entry.hProcess, TerminationWaitMilliseconds);
        EmptySlot(slot);
    }
    UnlockSlot(slot);
}

void RestartProcess(int slot) {
    StopProcess(slot);
    StartProcess(slot);
}

void StopAllProcesses() {
    for (int slot = SlotCount - 1; slot >= 0; --slot) StopProcess(slot);
}

void RestartAllProcesses() {
    StopAllProcesses();
    for (int slot = 0; slot < SlotCount; ++slot) StartProcess(slot);
}
