// The exit watch (WatchExits): a registered wait on each slot's process tells
// the watch's thread of the program's end as it happens, and the thread
// carries out the crash-loop guard's decisions: relaunch now, at a due time,
// or leave the slot empty.
//
// The pool's callback takes no lock: it marks the slot and wakes the thread.
// The thread waits on its one event with the earliest due time as timeout and
// never sleeps; a slot in its delay, or in the "PauseStart" after a relaunch
// by the watch, holds up no other slot and no control. Its entries are
// written under the slot's lock, so that one slot's entries keep their order
// whichever thread writes them.
#include "supervisor/exit_watch.h"

#include <atomic>

#include "config/config.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "supervisor/restart_guard.h"
#include "supervisor/slot_table.h"

namespace {

std::atomic<bool> Watching{false};
std::atomic<bool> Quitting{false};
std::atomic<bool> EndsSeen[SlotCount];  // set by the callback, taken by the thread
// Made once per run and kept: a callback may come late.
std::atomic<os::Handle> Wake{nullptr};
os::Handle WatchThread;
// The thread's own: an end seen during the "PauseStart" after a relaunch by
// the watch is acted on once that pause is over.
bool EndPending[SlotCount];
uint64_t HoldUntil[SlotCount];

void ExitSeen(void* context) {
    EndsSeen[reinterpret_cast<intptr_t>(context)].store(true);
    if (os::Handle wake = Wake.load()) os::SetEvent(wake);
}

// Tried twice: a wake lost leaves a due time out of the thread's timeout
// until its next wake (the periodic pass, a program's end).
bool WakeWatch() {
    os::Handle wake = Wake.load();
    if (wake == nullptr) return false;
    for (int tries = 0; tries < 2; ++tries) {
        if (os::SetEvent(wake)) return true;
        uint32_t error = os::GetLastError();
        WriteLogf("SetEvent failed, error code = %d", static_cast<int>(error));
    }
    return false;
}

GuardSettings SlotGuardSettings(const char* section) {
    return GuardSettingsOf(GetConfigInteger(section, "RestartThrottle"), GetConfigInteger(section, "RestartDelay"),
                           GetConfigInteger(section, "RestartDelayMax"));
}

// From the platform's creation and exit times; from the ticks where those
// are unknown.
uint64_t RunMilliseconds(const SlotRecord& record, uint64_t now) {
    if (record.launchTime != 0 && record.lastExitTime >= record.launchTime)
        return (record.lastExitTime - record.launchTime) / 10000;
    return now - record.launchTick;
}

uint32_t Clamped(uint64_t milliseconds) {
    return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

// Launches a slot whose relaunch is due. Lock taken here. True when it did,
// with *pause its "PauseStart".
bool ActOnDue(int slot, uint32_t* pause) {
    LockSlot(slot);
    SlotRecord& record = Slot(slot);
    bool launched = false;
    if (!LaunchesClosed() && record.state == SlotState::Waiting && record.relaunchAt <= os::GetTickCount64()) {
        char section[TextRoom];
        FormatSlotSection(slot, section);
        if (!GetConfigFlag(section, "Restart")) {
            NoteRelaunch(slot, 0, 0);  // turned off during the delay
        } else {
            NoteRelaunch(slot, record.failedStarts, 0);
            launched = LaunchSlot(slot, pause) != 0;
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
        if (EndPending[slot] && HoldUntil[slot] < earliest) earliest = HoldUntil[slot];
    }
    if (earliest == UINT64_MAX) return os::INFINITE;
    uint64_t now = os::GetTickCount64();
    if (earliest <= now) return 0;
    return earliest - now >= os::INFINITE ? os::INFINITE - 1 : static_cast<uint32_t>(earliest - now);
}

void WatchRoutine(void*) {
    for (;;) {
        os::WaitForSingleObject(Wake.load(), Timeout());
        if (Quitting.load()) return;
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (EndsSeen[slot].exchange(false)) EndPending[slot] = true;
            if (EndPending[slot] && HoldUntil[slot] <= os::GetTickCount64()) {
                EndPending[slot] = false;
                ActOnEnd(slot);
            }
            uint64_t due = RelaunchDue(slot);
            uint32_t pause = 0;
            if (due != 0 && due <= os::GetTickCount64() && ActOnDue(slot, &pause))
                HoldUntil[slot] = os::GetTickCount64() + pause;
        }
    }
}

}  // namespace

int StartExitWatch() {
    Watching.store(false);
    Quitting.store(false);
    for (int slot = 0; slot < SlotCount; ++slot) {
        EndsSeen[slot].store(false);
        EndPending[slot] = false;
        HoldUntil[slot] = 0;
    }
    if (!GetConfigFlag("Settings", "WatchExits")) return 0;
    os::Handle wake = os::CreateEventA(0, 0);
    if (wake == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    Wake.store(wake);
    // Before the thread runs: the launches from here on are watched.
    Watching.store(true);
    WatchThread = os::CreateThread(WatchRoutine, nullptr);
    if (WatchThread == nullptr) {
        uint32_t error = os::GetLastError();
        Watching.store(false);
        WriteLogf("CreateThread failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    return 1;
}

bool WatchingExits() { return Watching.load(); }

void EndExitWatch() {
    if (!Watching.load()) return;
    Watching.store(false);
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

os::Handle WatchSlotExit(int slot, os::Handle process) {
    if (!Watching.load()) return nullptr;
    os::Handle wait = nullptr;
    if (os::RegisterWaitForSingleObject(&wait, process, ExitSeen, reinterpret_cast<void*>(static_cast<intptr_t>(slot))))
        return wait;
    uint32_t error = os::GetLastError();
    WriteLogf("RegisterWaitForSingleObject failed, error code = %d", static_cast<int>(error));
    return nullptr;
}

int UnwatchSlotExit(os::Handle wait) {
    if (os::UnregisterWaitEx(wait)) return 1;
    uint32_t error = os::GetLastError();
    WriteLogf("UnregisterWaitEx failed, error code = %d", static_cast<int>(error));
    return 0;
}

void GuardLaunchFailure(int slot) {
    if (!TakeLaunchFailure(slot) || !Watching.load() || LaunchesClosed()) return;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    GuardDecision decision = DecideAfterFailedLaunch(GetConfigFlag(section, "Restart"), Slot(slot).failedStarts,
                                                     SlotGuardSettings(section), os::GetTickCount64());
    NoteRelaunch(slot, decision.failedStarts, decision.at);
    if (decision.action != Relaunch::Leave) WakeWatch();
}

void LogLaunch(int slot, uint32_t pid) {
    if (Watching.load()) WriteLogf("Started process %d, pid %u", slot, pid);
}

bool ActOnEnd(int slot) {
    LockSlot(slot);
    SlotRecord& record = Slot(slot);
    os::Handle process = record.process.hProcess;
    if (LaunchesClosed() || process == nullptr || os::WaitForSingleObject(process, 0) != os::WAIT_OBJECT_0) {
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
    uint64_t now = os::GetTickCount64();
    NoteEnd(slot, exitCode);
    uint64_t run = RunMilliseconds(record, now);
    char section[TextRoom];
    FormatSlotSection(slot, section);
    GuardSettings settings = SlotGuardSettings(section);
    GuardDecision decision = DecideAfterEnd(GetConfigFlag(section, "Restart"), run, record.failedStarts, settings, now);
    EmptySlot(slot);
    NoteRelaunch(slot, decision.failedStarts, decision.at);
    WriteLogf("Process %d ended with exit code %u after %u ms", slot, exitCode, Clamped(run));
    if (decision.action == Relaunch::At)
        WriteLogf("Process %d ended within %u ms of its start (%d in a row); next launch in %u ms", slot,
                  settings.throttle, static_cast<int>(decision.failedStarts), decision.delay);
    UnlockSlot(slot);
    if (decision.action != Relaunch::Leave) WakeWatch();
    return true;
}
