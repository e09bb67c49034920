// The ProcessTable: each slot's record, its lock, and the copy of it last
// published, and whether launches are open.
#include "supervisor/slots/process_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// One slot's entry. The record is copied whole to its readers, so what is
// read without the slot's lock sits beside it as atomics: those readers
// (estimates, the exit watch's timeout, the stop of the service ending every
// pause) must not wait for a lock that a stop holds through its waits.
struct TableEntry {
    SlotRecord record;
    os::CriticalSection lock;
    std::atomic<bool> occupied{false};  // mirrors "hProcess is not null"
    // Manual-reset: set by a stop while a pause may be under way, reset by
    // the next launch. Made at the slot's first launch, so that a service
    // start pays for none.
    std::atomic<os::Handle> pauseEnd{nullptr};
    std::atomic<uint64_t> due{0};  // mirrors relaunchAt
    // The record changed since its lock was taken: UnlockSlot publishes it.
    // Under the slot's lock.
    bool marked = false;
    SlotRecord published;  // under PublicationLock
};

TableEntry ProcessTable[SlotCount];
std::atomic<bool> Closed{false};
std::atomic<uint32_t> UnendedError{0};

os::CriticalSection PublicationLock;
std::atomic<os::Handle> ChangeSignal{nullptr};
std::atomic<uint64_t> Changes{0};
std::atomic<bool> WakeUpPending{false};

// Hands a copy of the record to the publication. The caller holds the slot's
// lock and is letting go of it.
void Publish(int slot) {
    os::EnterCriticalSection(&PublicationLock);
    ProcessTable[slot].published = ProcessTable[slot].record;
    os::LeaveCriticalSection(&PublicationLock);
    Changes.fetch_add(1);
    if (os::Handle signal = ChangeSignal.load(); signal != nullptr && !WakeUpPending.exchange(true))
        os::SetEvent(signal);
}

// The end of every change. The caller holds the slot's lock.
void Mark(int slot) { ProcessTable[slot].marked = true; }

}  // namespace

void CreateProcessTableLocks() {
    for (auto& entry : ProcessTable) os::InitializeCriticalSection(&entry.lock);
    os::InitializeCriticalSection(&PublicationLock);
}

void LockSlot(int slot) { os::EnterCriticalSection(&ProcessTable[slot].lock); }

// Publishing here rather than in each change, no change can go unpublished,
// and the changes of one hold of the lock are published once, together.
void UnlockSlot(int slot) {
    TableEntry& entry = ProcessTable[slot];
    if (entry.marked) {
        entry.marked = false;
        Publish(slot);
    }
    os::LeaveCriticalSection(&entry.lock);
}

SlotRecord& Slot(int slot) { return ProcessTable[slot].record; }

SlotRecord ReadSlot(int slot) {
    LockSlot(slot);
    SlotRecord copy = ProcessTable[slot].record;
    UnlockSlot(slot);
    return copy;
}

ProcessSlot SlotProcess(int slot) { return ReadSlot(slot).process; }

bool SlotOccupied(int slot) { return ProcessTable[slot].occupied.load(); }

void FillSlot(int slot, const ProcessSlot& launched, os::Handle exitWait) {
    TableEntry& entry = ProcessTable[slot];
    SlotRecord& record = entry.record;
    record.process = launched;
    record.state = SlotState::Running;
    uint64_t creation = 0, exit = 0;
    record.launchTime = os::GetProcessTimes(launched.hProcess, &creation, &exit, nullptr, nullptr) ? creation : 0;
    ++record.launchCount;
    record.launchTick = os::GetTickCount64();
    record.launchFailed = false;
    record.relaunchAt = 0;
    entry.due.store(0);
    record.exitWait = exitWait;
    record.readyTime = 0;
    entry.occupied.store(true);
    // Without the event (it could not be made) the pause is a plain wait.
    if (os::Handle event = entry.pauseEnd.load())
        os::ResetEvent(event);
    else
        entry.pauseEnd.store(os::CreateEventA(1, 0));
    Mark(slot);
}

void FillSlotJob(int slot, os::Handle job, bool endsTree) {
    ProcessTable[slot].record.job = job;
    ProcessTable[slot].record.jobEndsTree = job != nullptr && endsTree;
    Mark(slot);
}

void KeepSlotOutput(int slot, OutputCapture* output) {
    ProcessTable[slot].record.output = output;
    Mark(slot);
}

static void NoteEndAt(int slot, uint32_t exitCode, uint64_t exitTime) {
    SlotRecord& record = ProcessTable[slot].record;
    record.state = SlotState::Ended;
    record.exited = true;
    record.lastExitCode = exitCode;
    record.lastExitTime = exitTime;
    Mark(slot);
}

void NoteEnd(int slot, uint32_t exitCode) {
    uint64_t creation = 0, exit = 0;
    bool known = os::GetProcessTimes(ProcessTable[slot].record.process.hProcess, &creation, &exit, nullptr, nullptr);
    NoteEndAt(slot, exitCode, known ? exit : 0);
}

void NoteEndNow(int slot, uint32_t exitCode) { NoteEndAt(slot, exitCode, os::GetSystemTimeAsFileTime()); }

void ClearSlot(int slot) {
    SlotRecord& record = ProcessTable[slot].record;
    record.exitWait = nullptr;
    record.job = nullptr;
    record.jobEndsTree = false;
    record.output = nullptr;
    record.process = ProcessSlot{};
    record.state = SlotState::Empty;
    ProcessTable[slot].occupied.store(false);
    Mark(slot);
}

void NoteLaunchAttempt(int slot, const char* commandLine) {
    SlotRecord& record = ProcessTable[slot].record;
    record.configured = IsConfiguredCommandLine(commandLine);
    // A launch of a configured slot fails unless FillSlot takes its program.
    record.launchFailed = record.configured;
    std::snprintf(record.commandLine, sizeof record.commandLine, "%s", commandLine);
    Mark(slot);
}

void NoteStopping(int slot) {
    ProcessTable[slot].record.state = SlotState::Stopping;
    Mark(slot);
}

void NoteStarting(int slot) {
    ProcessTable[slot].record.state = SlotState::Starting;
    Mark(slot);
}

void NoteWaitOver(int slot, bool ready) {
    SlotRecord& record = ProcessTable[slot].record;
    if (record.state == SlotState::Starting) record.state = SlotState::Running;
    if (ready) record.readyTime = os::GetSystemTimeAsFileTime();
    Mark(slot);
}

void NoteDone(int slot) {
    ProcessTable[slot].record.state = SlotState::Done;
    Mark(slot);
}

void KeepUnended(int slot, uint32_t error) {
    ProcessTable[slot].record.state = SlotState::Running;
    UnendedError.store(error);
    Mark(slot);
}

uint32_t UnendedProgramError() { return UnendedError.load(); }

void NoteRelaunch(int slot, uint32_t failedStarts, uint64_t at) {
    SlotRecord& record = ProcessTable[slot].record;
    record.failedStarts = failedStarts;
    record.relaunchAt = at;
    ProcessTable[slot].due.store(at);
    if (at != 0 && record.process.hProcess == nullptr)
        record.state = SlotState::Waiting;
    else if (record.state == SlotState::Waiting)
        record.state = SlotState::Empty;
    Mark(slot);
}

uint64_t RelaunchDue(int slot) { return ProcessTable[slot].due.load(); }

bool TakeLaunchFailure(int slot) {
    SlotRecord& record = ProcessTable[slot].record;
    bool failed = record.launchFailed;
    record.launchFailed = false;
    Mark(slot);
    return failed;
}

void PauseAfterLaunch(int slot, uint32_t milliseconds) {
    if (milliseconds == 0) return;
    if (os::Handle event = ProcessTable[slot].pauseEnd.load())
        os::WaitForSingleObject(event, milliseconds);
    else
        os::Sleep(milliseconds);
}

bool PauseEndedWithin(int slot, uint32_t milliseconds) {
    if (os::Handle event = ProcessTable[slot].pauseEnd.load())
        return os::WaitForSingleObject(event, milliseconds) == os::WAIT_OBJECT_0;
    os::Sleep(milliseconds);
    return LaunchesClosed();
}

void EndPause(int slot) {
    if (os::Handle event = ProcessTable[slot].pauseEnd.load()) os::SetEvent(event);
}

void CloseLaunches() {
    Closed.store(true);
    // What the stop of the service is to report, not an earlier restart.
    UnendedError.store(0);
    for (const auto& entry : ProcessTable)
        if (os::Handle made = entry.pauseEnd.load()) os::SetEvent(made);
}

bool LaunchesClosed() { return Closed.load(); }

void SignalSlotChanges(os::Handle event) { ChangeSignal.store(event); }

void SetChangeWakeUpPending(bool pending) { WakeUpPending.store(pending); }

uint64_t SlotChanges() { return Changes.load(); }

void CopyPublishedSlots(SlotRecord (&copies)[SlotCount]) {
    os::EnterCriticalSection(&PublicationLock);
    for (int slot = 0; slot < SlotCount; ++slot) copies[slot] = ProcessTable[slot].published;
    os::LeaveCriticalSection(&PublicationLock);
}

// For the native tests only, which declare it in their support header.
void ReopenLaunches() {
    Closed.store(false);
    for (auto& entry : ProcessTable) {
        entry.record = SlotRecord{};
        entry.marked = false;
        entry.occupied.store(false);
        entry.due.store(0);
        entry.pauseEnd.store(nullptr);
    }
    os::EnterCriticalSection(&PublicationLock);
    for (auto& entry : ProcessTable) entry.published = SlotRecord{};
    os::LeaveCriticalSection(&PublicationLock);
}
