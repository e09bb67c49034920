// The slots' records and locks, and whether launches are open.
#include "supervisor/slot_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "log/logged_close.h"
#include "supervisor/exit_watch.h"
#include "supervisor/output_capture.h"
#include "supervisor/slot_job.h"
#include "supervisor/stop_requests.h"

static SlotRecord Slots[SlotCount];
// Mirrors "hProcess is not null" for readers that must not wait for a lock.
static std::atomic<bool> Occupied[SlotCount];
static os::CriticalSection SlotLocks[SlotCount];
// Manual-reset: set by a stop while a pause may be under way, reset by the
// next launch. Made at the slot's first launch, so that a service start pays
// for none; a stop of the service reads them without the slots' locks.
static std::atomic<os::Handle> PauseEnds[SlotCount];
static std::atomic<bool> Closed{false};
static std::atomic<uint32_t> UnendedError{0};
// Mirrors relaunchAt for the exit watch's timeout.
static std::atomic<uint64_t> Dues[SlotCount];

void CreateSlotLocks() {
    for (auto& lock : SlotLocks) os::InitializeCriticalSection(&lock);
    CreatePublicationLock();
    CreateConsoleAttachLock();
    CreateOutputLock();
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
    record.launchTick = os::GetTickCount64();
    record.launchFailed = false;
    record.relaunchAt = 0;
    Dues[slot].store(0);
    record.exitWait = WatchSlotExit(slot, launched.hProcess);
    Occupied[slot].store(true);
    // Without the event (it could not be made) the pause is a plain wait.
    if (os::Handle event = PauseEnds[slot].load())
        os::ResetEvent(event);
    else
        PauseEnds[slot].store(os::CreateEventA(1, 0));
    PublishSlot(slot);
}

void FillSlotJob(int slot, os::Handle job) { Slots[slot].job = job; }

void KeepSlotOutput(int slot, OutputCapture* output) {
    Slots[slot].output = output;
    PublishSlot(slot);
}

static void NoteEndAt(int slot, uint32_t exitCode, uint64_t exitTime) {
    SlotRecord& record = Slots[slot];
    record.state = SlotState::Ended;
    record.exited = true;
    record.lastExitCode = exitCode;
    record.lastExitTime = exitTime;
    PublishSlot(slot);
}

void NoteEnd(int slot, uint32_t exitCode) {
    uint64_t creation = 0, exit = 0;
    bool known = os::GetProcessTimes(Slots[slot].process.hProcess, &creation, &exit, nullptr, nullptr);
    NoteEndAt(slot, exitCode, known ? exit : 0);
}

void NoteEndNow(int slot, uint32_t exitCode) { NoteEndAt(slot, exitCode, os::GetSystemTimeAsFileTime()); }

void EmptySlot(int slot) {
    SlotRecord& record = Slots[slot];
    // No wait may outlive the handle it waits on: one that could not be
    // unregistered keeps it, open, to the end of the process.
    bool unwatched = record.exitWait == nullptr || UnwatchSlotExit(record.exitWait);
    record.exitWait = nullptr;
    if (record.job != nullptr) CloseSlotJob(slot, record.job);
    record.job = nullptr;
    if (record.output != nullptr) EndOutput(record.output);
    record.output = nullptr;
    CloseHandleLogged(record.process.hThread);
    if (unwatched) CloseHandleLogged(record.process.hProcess);
    record.process = ProcessSlot{};
    record.state = SlotState::Empty;
    Occupied[slot].store(false);
    PublishSlot(slot);
}

void NoteLaunchAttempt(int slot, const char* commandLine) {
    SlotRecord& record = Slots[slot];
    record.configured = std::strlen(commandLine) > 4;
    // A launch of a configured slot fails unless FillSlot takes its program.
    record.launchFailed = record.configured;
    std::snprintf(record.commandLine, sizeof record.commandLine, "%s", commandLine);
    PublishSlot(slot);
}

void NoteStopping(int slot) {
    Slots[slot].state = SlotState::Stopping;
    PublishSlot(slot);
}

void KeepUnended(int slot, uint32_t error) {
    Slots[slot].state = SlotState::Running;
    UnendedError.store(error);
}

uint32_t UnendedProgramError() { return UnendedError.load(); }

void NoteRelaunch(int slot, uint32_t failedStarts, uint64_t at) {
    SlotRecord& record = Slots[slot];
    record.failedStarts = failedStarts;
    record.relaunchAt = at;
    Dues[slot].store(at);
    if (at != 0 && record.process.hProcess == nullptr)
        record.state = SlotState::Waiting;
    else if (record.state == SlotState::Waiting)
        record.state = SlotState::Empty;
    PublishSlot(slot);
}

uint64_t RelaunchDue(int slot) { return Dues[slot].load(); }

bool TakeLaunchFailure(int slot) {
    bool failed = Slots[slot].launchFailed;
    Slots[slot].launchFailed = false;
    return failed;
}

void PauseAfterLaunch(int slot, uint32_t milliseconds) {
    if (milliseconds == 0) return;
    if (os::Handle event = PauseEnds[slot].load())
        os::WaitForSingleObject(event, milliseconds);
    else
        os::Sleep(milliseconds);
}

void EndPause(int slot) {
    if (os::Handle event = PauseEnds[slot].load()) os::SetEvent(event);
}

void CloseLaunches() {
    Closed.store(true);
    // What the stop of the service is to report, not an earlier restart.
    UnendedError.store(0);
    for (const auto& event : PauseEnds)
        if (os::Handle made = event.load()) os::SetEvent(made);
}

bool LaunchesClosed() { return Closed.load(); }

// For the native tests only, which declare it in their support header.
void ReopenLaunches() {
    Closed.store(false);
    for (int slot = 0; slot < SlotCount; ++slot) {
        Slots[slot] = SlotRecord{};
        Occupied[slot].store(false);
        Dues[slot].store(0);
        PauseEnds[slot].store(nullptr);
    }
    ForgetPublishedSlots();
}
