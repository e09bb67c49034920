// The slots' records and locks, and whether launches are open.
#include "supervisor/slot_table.h"

#include <atomic>

static SlotRecord Slots[SlotCount];
// Mirrors "hProcess is not null" for readers that must not wait for a lock.
static std::atomic<bool> Occupied[SlotCount];
static os::CriticalSection SlotLocks[SlotCount];
// Manual-reset: set by a stop while a pause may be under way, reset by the
// next launch.
static os::Handle PauseEnds[SlotCount];
static std::atomic<bool> Closed{false};

void CreateSlotLocks() {
    for (auto& lock : SlotLocks) os::InitializeCriticalSection(&lock);
}

void CreateSlotEvents() {
    for (os::Handle& event : PauseEnds) event = os::CreateEventA(1, 0);
}

void LockSlot(int slot) { os::EnterCriticalSection(&SlotLocks[slot]); }

void UnlockSlot(int slot) { os::LeaveCriticalSection(&SlotLocks[slot]); }

SlotRecord& Slot(int slot) { return Slots[slot]; }

SlotRecord ReadSlot(int slot) {
    LockSlot(slot);
    SlotRecord copy = Slots[slot];
    UnlockSlot(slot);
    return copy;
}

ProcessSlot SlotProcess(int slot) { return ReadSlot(slot).process; }

bool SlotOccupied(int slot) { return Occupied[slot].load(); }

void FillSlot(int slot, const ProcessSlot& launched) {
    SlotRecord& record = Slots[slot];
    record.process = launched;
    record.state = SlotState::Running;
    uint64_t creation = 0, exit = 0;
    record.launchTime = os::GetProcessTimes(launched.hProcess, &creation, &exit, nullptr, nullptr) ? creation : 0;
    ++record.launchCount;
    Occupied[slot].store(true);
    if (PauseEnds[slot] != nullptr) os::ResetEvent(PauseEnds[slot]);
}

void NoteEnd(int slot, uint32_t exitCode) {
    SlotRecord& record = Slots[slot];
    uint64_t creation = 0, exit = 0;
    record.state = SlotState::Ended;
    record.exited = true;
    record.lastExitCode = exitCode;
    record.lastExitTime = os::GetProcessTimes(record.process.hProcess, &creation, &exit, nullptr, nullptr) ? exit : 0;
}

void EmptySlot(int slot) {
    SlotRecord& record = Slots[slot];
    os::CloseHandle(record.process.hThread);
    os::CloseHandle(record.process.hProcess);
    record.process = ProcessSlot{};
    record.state = SlotState::Empty;
    Occupied[slot].store(false);
}

void PauseAfterLaunch(int slot, uint32_t milliseconds) {
    if (milliseconds == 0) return;
    if (PauseEnds[slot] == nullptr)
        os::Sleep(milliseconds);
    else
        os::WaitForSingleObject(PauseEnds[slot], milliseconds);
}

void EndPause(int slot) {
    if (PauseEnds[slot] != nullptr) os::SetEvent(PauseEnds[slot]);
}

void CloseLaunches() {
    Closed.store(true);
    for (os::Handle event : PauseEnds)
        if (event != nullptr) os::SetEvent(event);
}

bool LaunchesClosed() { return Closed.load(); }

void ReopenLaunches() {
    Closed.store(false);
    for (int slot = 0; slot < SlotCount; ++slot) {
        Slots[slot] = SlotRecord{};
        Occupied[slot].store(false);
        PauseEnds[slot] = nullptr;
    }
}
