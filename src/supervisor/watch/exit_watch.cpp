// The exit watch (WatchExits): a registered wait on each slot's process tells
// the watch's thread of the program's end as it happens, and the thread
// carries out the crash-loop guard's decisions: relaunch now, at a due time,
// or leave the slot empty.
//
// The waits and their callback are end_waits.cpp's; this is the thread and
// what it does with an end or a due relaunch. The thread waits on its one
// event with the earliest due time as timeout and never sleeps; a slot in its delay, or in the "PauseStart" after a relaunch
// by the watch, holds up no other slot and no control. Its entries are
// written under the slot's lock, so that one slot's entries keep their order
// whichever thread writes them.
#include "supervisor/watch/exit_watch.h"
#include "supervisor/watch/run_end.h"

#include <atomic>

#include "config/config.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "supervisor/launch/end_waits.h"
#include "supervisor/launch/launch.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/launch/restart_guard.h"
#include "supervisor/supervisor.h"

namespace {

std::atomic<bool> Quitting{false};
os::Handle WatchThread;

// The thread's own, read on each of its wakes without any slot's lock (a
// stop holds one through its waits, which would hold up every other slot):
// an end seen during the "PauseStart" after a relaunch by the watch is acted
// on once that pause is over.
struct HeldEnd {
    bool pending;
    uint64_t until;
};
HeldEnd HeldEnds[SlotCount];

uint32_t Clamped(uint64_t milliseconds) {
    return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

// Launches a slot whose relaunch is due. Lock taken here. True when it did,
// with *pause its "PauseStart".
bool ActOnDue(int slot, uint32_t* pause) {
    LockSlot(slot);
    const SlotRecord& record = Slot(slot);
    bool launched = false;
    if (!LaunchesClosed() && record.state == SlotState::Waiting && record.relaunchAt <= os::GetTickCount64()) {
        char section[TextRoom];
        FormatSlotSection(slot, section);
        if (!GetConfigFlag(section, "Restart")) {
            NoteRelaunch(slot, 0, 0);  // turned off during the delay
        } else {
            NoteRelaunch(slot, record.failedStarts, 0);
            launched = StartProcessLocked(slot, pause) != 0;
            if (launched)
                WriteLogf("Restarted process %d", slot);
            else
                GuardLaunchFailure(slot);
        }
    }
    UnlockSlot(slot);
    return launched;
}

uint32_t Timeout() {
    if (LaunchesClosed()) return os::INFINITE;  // the stop cancels every due
    uint64_t earliest = UINT64_MAX;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (uint64_t due = RelaunchDue(slot); due != 0 && due < earliest) earliest = due;
        if (HeldEnds[slot].pending && HeldEnds[slot].until < earliest) earliest = HeldEnds[slot].until;
    }
    if (earliest == UINT64_MAX) return os::INFINITE;
    uint64_t now = os::GetTickCount64();
    if (earliest <= now) return 0;
    return earliest - now >= os::INFINITE ? os::INFINITE - 1 : static_cast<uint32_t>(earliest - now);
}

void WatchRoutine(void*) {
    for (;;) {
        os::WaitForSingleObject(ExitWatchWake(), Timeout());
        if (Quitting.load()) return;
        for (int slot = 0; slot < SlotCount; ++slot) {
            HeldEnd& held = HeldEnds[slot];
            if (TakeEndSeen(slot)) held.pending = true;
            if (held.pending && held.until <= os::GetTickCount64()) {
                held.pending = false;
                ActOnEnd(slot);
            }
            uint64_t due = RelaunchDue(slot);
            uint32_t pause = 0;
            if (due != 0 && due <= os::GetTickCount64() && ActOnDue(slot, &pause))
                held.until = os::GetTickCount64() + pause;
        }
    }
}

}  // namespace

int StartExitWatch() {
    ForgetExitWaits();
    Quitting.store(false);
    for (HeldEnd& held : HeldEnds) held = HeldEnd{};
    if (!GetConfigFlag("Settings", "WatchExits")) return 0;
    // Before the thread runs: the launches from here on are watched.
    if (!BeginWatchingExits()) return 0;
    WatchThread = os::CreateThread(WatchRoutine, nullptr);
    if (WatchThread == nullptr) {
        uint32_t error = os::GetLastError();
        StopWatchingExits();
        WriteLogf("CreateThread failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    return 1;
}

void EndExitWatch() {
    if (!WatchingExits()) return;
    StopWatchingExits();
    Quitting.store(true);
    // A thread that cannot be woken, or waited for, is left to the end of the process.
    if (!WakeWatch()) return;
    if (os::WaitForSingleObject(WatchThread, os::INFINITE) != os::WAIT_OBJECT_0) {
        uint32_t error = os::GetLastError();
        WriteLogf("WaitForSingleObject failed, error code = %d", static_cast<int>(error));
        return;
    }
    CloseHandleLogged(WatchThread);
    WatchThread = nullptr;
}

bool ActOnEnd(int slot) {
    LockSlot(slot);
    const SlotRecord& record = Slot(slot);
    os::Handle process = record.process.hProcess;
    // A slot marked Stopping is the stop's until it is done with it.
    if (LaunchesClosed() || process == nullptr || record.state == SlotState::Stopping ||
        os::WaitForSingleObject(process, 0) != os::WAIT_OBJECT_0) {
        UnlockSlot(slot);
        return false;
    }
    uint32_t exitCode = 0;
    if (!os::GetExitCodeProcess(process, &exitCode)) {
        // Left as it is: the periodic pass looks at the slot again.
        uint32_t error = os::GetLastError();
        UnlockSlot(slot);
        WriteLogf("GetExitCodeProcess failed, error code = %d", static_cast<int>(error));
        return false;
    }
    RunEnd end = EndRun(slot, exitCode, true, os::GetTickCount64());
    WriteLogf("Process %d ended with exit code %u after %u ms", slot, exitCode, Clamped(end.run));
    if (end.decision.action == Relaunch::At)
        WriteLogf("Process %d ended within %u ms of its start (%d in a row); next launch in %u ms", slot,
                  end.settings.throttle, static_cast<int>(end.decision.failedStarts), end.decision.delay);
    UnlockSlot(slot);
    if (end.decision.action != Relaunch::Leave) WakeWatch();
    return true;
}
