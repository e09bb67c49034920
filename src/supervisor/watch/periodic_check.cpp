// The background thread that notices programs which ended by themselves and
// relaunches those whose slot asks for it. Its period is fixed when it starts.
#include <cstdint>

#include "config/config.h"
#include "log/log.h"
#include "supervisor/watch/exit_watch.h"
#include "supervisor/watch/run_end.h"
#include "supervisor/launch/launch.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"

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

enum class Check { Nothing, ExitCodeFailed, Relaunched };

// The caller holds the slot's lock; what it found is logged once it has let go.
static Check CheckSlot(int slot, uint32_t* error, uint32_t* pause) {
    const SlotRecord& record = Slot(slot);
    // A slot marked Stopping is the stop's until it is done with it.
    if (record.process.hProcess == nullptr || record.state == SlotState::Stopping) return Check::Nothing;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    if (!GetConfigFlag(section, "Restart")) return Check::Nothing;
    uint32_t exitCode = 0;
    if (!os::GetExitCodeProcess(record.process.hProcess, &exitCode)) {
        *error = os::GetLastError();
        return Check::ExitCodeFailed;
    }
    if (exitCode == os::STILL_ACTIVE) return Check::Nothing;
    if (EndRun(slot, exitCode, false, 0).done) return Check::Nothing;
    return StartProcessLocked(slot, pause) ? Check::Relaunched : Check::Nothing;
}

void CheckAllProcesses() {
    // The watch's backstop: an end it missed goes the watch's way.
    if (WatchingExits()) {
        for (int slot = 0; slot < SlotCount; ++slot) ActOnEnd(slot);
        return;
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        uint32_t error = 0, pause = 0;
        LockSlot(slot);
        Check found = CheckSlot(slot, &error, &pause);
        UnlockSlot(slot);
        if (found == Check::ExitCodeFailed) {
            WriteLogf("GetExitCodeProcess failed, error code = %d", static_cast<int>(error));
        } else if (found == Check::Relaunched) {
            PauseAfterLaunch(slot, pause);
            WriteLogf("Restarted process %d", slot);
        }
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
