// The background thread that notices programs which ended by themselves and
// relaunches those whose slot asks for it. Its period is fixed when it starts.
#include <cstdint>

#include "config/config.h"
#include "log/log.h"
#include "supervisor/process_table.h"

uint32_t MonitorPeriodMilliseconds() {
    int64_t seconds = GetConfigInteger("Settings", "CheckProcess");
    if (seconds > 0)
        seconds *= 60;
    else
        seconds = GetConfigInteger("Settings", "CheckProcessSeconds");
    if (seconds <= 0) return 0;
    int64_t milliseconds = seconds * 1000;
    return milliseconds > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(milliseconds);
}

static void CheckSlot(int slot) {
    ProcessSlot& entry = ProcessTable[slot];
    if (entry.hProcess == nullptr) return;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    if (!GetConfigFlag(section, "Restart")) return;
    uint32_t exitCode = 0;
    if (!os::GetExitCodeProcess(entry.hProcess, &exitCode)) {
        uint32_t error = os::GetLastError();
        WriteLogf("GetExitCodeProcess failed, error code = %d", static_cast<int>(error));
        return;
    }
    if (exitCode == os::STILL_ACTIVE) return;
    EmptySlot(slot);
    if (LaunchSlot(slot)) WriteLogf("Restarted process %d", slot);
}

void CheckAllProcesses() {
    for (int slot = 0; slot < SlotCount; ++slot) {
        LockSlot(slot);
        CheckSlot(slot);
        UnlockSlot(slot);
    }
}

void CheckProcessThread(void*) {
    uint32_t period = MonitorPeriodMilliseconds();
    if (period == 0) return;
    for (;;) {
        os::Sleep(period);
        CheckAllProcesses();
    }
}
