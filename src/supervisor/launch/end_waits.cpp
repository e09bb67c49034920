// The registered waits of the exit watch and the one event that wakes its
// thread. The pool's callback takes no lock: it marks the slot and wakes the
// thread.
#include "supervisor/launch/end_waits.h"

#include <atomic>

#include "config/slot_rules.h"
#include "log/log.h"
#include "supervisor/supervisor.h"

namespace {

std::atomic<bool> Watching{false};
// Set by the callback on a pool thread, which may take no lock (the slot's
// holder may be unregistering its wait), taken by the watch's thread: so a
// flag of its own per slot rather than a field of the slot's record.
std::atomic<bool> EndsSeen[SlotCount];
// Made once per run and kept: a callback may come late.
std::atomic<os::Handle> Wake{nullptr};

void ExitSeen(void* context) {
    EndsSeen[reinterpret_cast<intptr_t>(context)].store(true);
    if (os::Handle wake = Wake.load()) os::SetEvent(wake);
}

}  // namespace

void ForgetExitWaits() {
    Watching.store(false);
    for (auto& seen : EndsSeen) seen.store(false);
}

int BeginWatchingExits() {
    os::Handle wake = os::CreateEventA(0, 0);
    if (wake == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    Wake.store(wake);
    Watching.store(true);
    return 1;
}

void StopWatchingExits() { Watching.store(false); }

bool WatchingExits() { return Watching.load(); }

os::Handle ExitWatchWake() { return Wake.load(); }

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

bool TakeEndSeen(int slot) { return EndsSeen[slot].exchange(false); }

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

void LogLaunch(int slot, uint32_t pid) {
    if (Watching.load()) WriteLogf("Started process %d, pid %u", slot, pid);
}
