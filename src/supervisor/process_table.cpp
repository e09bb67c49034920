#include "supervisor/process_table.h"

#include <atomic>

ProcessSlot ProcessTable[SlotCount];

static os::CriticalSection SlotLocks[SlotCount];
static std::atomic<bool> Closed{false};

void CreateSlotLocks() {
    for (auto& lock : SlotLocks) os::InitializeCriticalSection(&lock);
}

void LockSlot(int slot) { os::EnterCriticalSection(&SlotLocks[slot]); }

void UnlockSlot(int slot) { os::LeaveCriticalSection(&SlotLocks[slot]); }

void EmptySlot(int slot) {
    ProcessSlot& entry = ProcessTable[slot];
    os::CloseHandle(entry.hThread);
    os::CloseHandle(entry.hProcess);
    entry = ProcessSlot{};
}

void CloseLaunches() { Closed.store(true); }

bool LaunchesClosed() { return Closed.load(); }

void ReopenLaunches() { Closed.store(false); }
