// The ProcessTable: each slot's record, its lock, and the copy of it last
// published, and whether launches are open.
#include "supervisor/slots/process_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "supervisor/slots/state_table.h"

namespace {

// One slot's entry. The record is copied whole to its readers, so what is
// read without the slot's lock sits beside it as atomics: those readers
// (estimates, the exit watch's timeout, the stop of the service ending every
// pause) must not wait for a lock that a stop holds through its waits.
struct TableEntry {
    SlotRecord record;
    os::CriticalSection lock;
    std::atomic<bool> occupied{false};  // mirrors "hProcess is not null"
    // Manual-reset: set by a stop while a pause waits on it, reset by the
    // next launch. Made at the slot's first launch, so that a service start
    // pays for none. A setting costs a call to the system (under Wine about
    // 60 us, 7 ms for 127 slots at the stop of the service), so it is made
    // only where a pause waits: pauseEnded says the pause is over (until the
    // next launch) and pauseWaiters how many waits are under way. A waiter
    // counts itself before it looks at pauseEnded, and an ender marks it
    // before it looks at the count, so one of them always sees the other.
    std::atomic<os::Handle> pauseEnd{nullptr};
    std::atomic<bool> pauseEnded{false};
    std::atomic<int> pauseWaiters{0};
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
std::atomic<void (*)()> PlanWake{nullptr};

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

// The transitions that the table refused, for the tests, which fail on any.
// Under PublicationLock.
std::vector<std::string> Unplanned;

// The one place where a record's state changes: to what the table says
// follows it on event. A transition it does not allow is a fault of the
// supervisor's own: logged, kept for the tests, and the state left as it
// was. The caller holds the slot's lock.
void Apply(int slot, SlotEvent event) {
    SlotRecord& record = ProcessTable[slot].record;
    if (std::optional<SlotState> next = NextState(record.state, event)) {
        record.state = *next;
        return;
    }
    const char* state = SlotStateName(record.state);
    const char* met = SlotEventName(event);
    WriteLogf("Process %d: no change of state planned from %s on %s; its state is kept", slot, state, met);
    os::EnterCriticalSection(&PublicationLock);
    Unplanned.push_back("process " + std::to_string(slot) + ": " + met + " while " + state);
    os::LeaveCriticalSection(&PublicationLock);
}

}  // namespace

void CreateProcessTableLocks() {
    for (auto& entry : ProcessTable) os::InitializeCriticalSection(&entry.lock);
    os::InitializeCriticalSection(&PublicationLock);
}

void LockSlot(int slot) { os::EnterCriticalSection(&ProcessTable[slot].lock); }

bool TryLockSlot(int slot) { return os::TryEnterCriticalSection(&ProcessTable[slot].lock) != 0; }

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

const SlotRecord& Slot(int slot) { return ProcessTable[slot].record; }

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
    Apply(slot, SlotEvent::Launched);
    uint64_t creation = 0, exit = 0;
    record.launchTime = os::GetProcessTimes(launched.hProcess, &creation, &exit, nullptr, nullptr) ? creation : 0;
    ++record.launchCount;
    record.launchTick = os::GetTickCount64();
    record.launchFailed = false;
    record.relaunchAt = 0;
    entry.due.store(0);
    record.exitWait = exitWait;
    record.readyTime = 0;
    record.restartAsked = false;
    entry.occupied.store(true);
    // Without the event (it could not be made) the pause is a plain wait.
    entry.pauseEnded.store(false);
    if (os::Handle event = entry.pauseEnd.load())
        os::ResetEvent(event);
    else
        entry.pauseEnd.store(os::CreateEventA(1, 0));
    Mark(slot);
}

// The earlier of the plan's two due times as a moment, for the status.
static void SetNextMoment(SlotRecord& record) {
    SlotPlan& plan = record.plan;
    uint64_t next = plan.atDue;
    if (plan.everyDue != 0 && record.launchTime != 0) {
        uint64_t every = record.launchTime + (plan.everyDue - record.launchTick) * 10000;
        if (next == 0 || every < next) next = every;
    }
    plan.nextMoment = next;
}

// Wakes the looks' thread when a look is now due that was not: the one
// hook of the keeper's, called under the slot's lock.
static void WakeLooksIf(bool due) {
    if (auto wake = PlanWake.load(); wake != nullptr && due) wake();
}

// A sign of life is judged from tick on, its first look a whole timeout
// later at the latest.
static void ArmAlive(SlotAlive* alive, uint64_t tick) {
    alive->armedTick = alive->lastSignTick = tick;
    alive->nextLookTick = tick + (alive->every < alive->timeout ? alive->every : alive->timeout);
}

void NotePlan(int slot, const SlotPlan& plan) {
    SlotRecord& record = ProcessTable[slot].record;
    const uint32_t restarts = record.plan.restarts;
    record.plan = plan;
    record.plan.restarts = restarts;
    SetNextMoment(record);
    Mark(slot);
    WakeLooksIf(record.plan.everyDue != 0 || record.plan.atDue != 0);
}

void NoteRestartAsked(int slot) {
    ProcessTable[slot].record.restartAsked = true;
    Mark(slot);
}

void NoteAlive(int slot, const SlotAlive& alive) {
    SlotRecord& record = ProcessTable[slot].record;
    const uint32_t restarts = record.alive.restarts;
    record.alive = alive;
    record.alive.restarts = restarts;
    ArmAlive(&record.alive, record.launchTick);
    Mark(slot);
    WakeLooksIf(alive.kind != ReadyKind::None);
}

void NoteAliveLook(int slot, const SlotAlive& seen) {
    SlotAlive& alive = ProcessTable[slot].record.alive;
    alive.lastSignTick = seen.lastSignTick;
    alive.nextLookTick = seen.nextLookTick;
    alive.writeTime = seen.writeTime;
    alive.writeTimeRead = seen.writeTimeRead;
    alive.linesSeen = seen.linesSeen;
    Mark(slot);
}

void NoteNotAlive(int slot) {
    Apply(slot, SlotEvent::FoundNotAlive);
    ++ProcessTable[slot].record.alive.restarts;
    Mark(slot);
}

void NotePlanMoved(int slot, uint64_t now, uint64_t everyDue, uint64_t atDue) {
    SlotRecord& record = ProcessTable[slot].record;
    if (record.plan.after < now) record.plan.after = now;
    record.plan.everyDue = everyDue;
    record.plan.atDue = atDue;
    SetNextMoment(record);
    Mark(slot);
}

void SetPlanWake(void (*wake)()) { PlanWake.store(wake); }

void NoteMemoryMark(int slot, uint64_t mark, uint32_t periodMilliseconds, uint64_t now) {
    SlotMemory& memory = ProcessTable[slot].record.memory;
    memory.mark = mark;
    memory.periodMilliseconds = periodMilliseconds;
    memory.lookDue = mark != 0 ? now + periodMilliseconds : 0;
    Mark(slot);
    WakeLooksIf(mark != 0);
}

void NoteMemoryLook(int slot, uint64_t lookDue, uint32_t quickRestarts, bool restarted) {
    SlotMemory& memory = ProcessTable[slot].record.memory;
    memory.lookDue = lookDue;
    memory.quickRestarts = quickRestarts;
    if (restarted) ++memory.restarts;
    Mark(slot);
}

void NotePlanDue(int slot, uint64_t now, bool ran) {
    SlotPlan& plan = ProcessTable[slot].record.plan;
    if (plan.after < now) plan.after = now;
    plan.everyDue = plan.atDue = plan.nextMoment = 0;
    if (ran) ++plan.restarts;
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

static void NoteEndAt(int slot, uint32_t exitCode, uint64_t exitTime, SlotEvent event) {
    SlotRecord& record = ProcessTable[slot].record;
    Apply(slot, event);
    record.exited = true;
    record.lastExitCode = exitCode;
    record.lastExitTime = exitTime;
    Mark(slot);
}

void NoteEnd(int slot, uint32_t exitCode) {
    uint64_t creation = 0, exit = 0;
    bool known = os::GetProcessTimes(ProcessTable[slot].record.process.hProcess, &creation, &exit, nullptr, nullptr);
    NoteEndAt(slot, exitCode, known ? exit : 0, SlotEvent::Ended);
}

void NoteEndNow(int slot, uint32_t exitCode) {
    NoteEndAt(slot, exitCode, os::GetSystemTimeAsFileTime(), SlotEvent::Stopped);
}

void ClearSlot(int slot) {
    SlotRecord& record = ProcessTable[slot].record;
    record.exitWait = nullptr;
    record.job = nullptr;
    record.jobEndsTree = false;
    record.output = nullptr;
    record.process = ProcessSlot{};
    Apply(slot, SlotEvent::Emptied);
    // No program, nothing to restart; when the next one was planned from
    // stays, for the relaunch.
    record.plan.everyDue = record.plan.atDue = record.plan.nextMoment = 0;
    record.restartAsked = false;
    record.memory.lookDue = 0;
    ProcessTable[slot].occupied.store(false);
    Mark(slot);
}

void NoteLaunchAttempt(int slot, const char* commandLine) {
    SlotRecord& record = ProcessTable[slot].record;
    record.configured = IsConfiguredCommandLine(commandLine);
    // A launch of a configured slot fails unless FillSlot takes its program.
    record.launchFailed = record.configured;
    std::snprintf(record.commandLine, sizeof record.commandLine, "%s", commandLine);
    record.launchDigest[0] = '\0';
    record.launchParts[0] = '\0';
    Mark(slot);
}

void NoteLaunchDigest(int slot, const char* digest, const char* parts) {
    SlotRecord& record = ProcessTable[slot].record;
    std::snprintf(record.launchDigest, sizeof record.launchDigest, "%s", digest);
    if (std::strlen(parts) < sizeof record.launchParts)
        std::snprintf(record.launchParts, sizeof record.launchParts, "%s", parts);
    else
        record.launchParts[0] = '\0';
    Mark(slot);
}

void NoteStopping(int slot) {
    Apply(slot, SlotEvent::AskedToStop);
    Mark(slot);
}

void NoteStarting(int slot) {
    Apply(slot, SlotEvent::AwaitingReady);
    Mark(slot);
}

void NoteWaitOver(int slot, bool ready) {
    SlotRecord& record = ProcessTable[slot].record;
    Apply(slot, ready ? SlotEvent::Ready : SlotEvent::NotReadyInTime);
    if (ready) record.readyTime = os::GetSystemTimeAsFileTime();
    // Its sign of life is judged from here on, ready or not: a slow start
    // is not cut short.
    if (record.alive.kind != ReadyKind::None) {
        ArmAlive(&record.alive, os::GetTickCount64());
        WakeLooksIf(true);
    }
    Mark(slot);
}

void NoteDone(int slot) {
    Apply(slot, SlotEvent::EndedAsDone);
    Mark(slot);
}

void KeepUnended(int slot, uint32_t error) {
    Apply(slot, SlotEvent::CouldNotBeEnded);
    UnendedError.store(error);
    Mark(slot);
}

uint32_t UnendedProgramError() { return UnendedError.load(); }

void NoteRelaunch(int slot, uint32_t failedStarts, uint64_t at) {
    SlotRecord& record = ProcessTable[slot].record;
    record.failedStarts = failedStarts;
    record.relaunchAt = at;
    ProcessTable[slot].due.store(at);
    Apply(slot, at != 0 ? SlotEvent::RestartDue : SlotEvent::GivenUp);
    Mark(slot);
}

uint64_t RelaunchDue(int slot) { return ProcessTable[slot].due.load(); }

bool TakeLaunchFailure(int slot) {
    SlotRecord& record = ProcessTable[slot].record;
    bool failed = record.launchFailed;
    record.launchFailed = false;
    if (failed) Apply(slot, SlotEvent::LaunchFailed);
    Mark(slot);
    return failed;
}

static bool PauseIsOver(const TableEntry& entry) { return entry.pauseEnded.load() || Closed.load(); }

void PauseAfterLaunch(int slot, uint32_t milliseconds) {
    if (milliseconds != 0) PauseEndedWithin(slot, milliseconds);
}

bool PauseEndedWithin(int slot, uint32_t milliseconds) {
    TableEntry& entry = ProcessTable[slot];
    if (milliseconds == 0) return PauseIsOver(entry);
    entry.pauseWaiters.fetch_add(1);
    bool ended = PauseIsOver(entry);
    if (!ended) {
        if (os::Handle event = entry.pauseEnd.load())
            ended = os::WaitForSingleObject(event, milliseconds) == os::WAIT_OBJECT_0;
        else
            os::Sleep(milliseconds);
        ended = ended || PauseIsOver(entry);
    }
    entry.pauseWaiters.fetch_sub(1);
    return ended;
}

// The event is set only for a pause that waits on it; one that begins later
// sees pauseEnded (or that launches closed) first.
static void WakePause(const TableEntry& entry) {
    if (entry.pauseWaiters.load() == 0) return;
    if (os::Handle event = entry.pauseEnd.load()) os::SetEvent(event);
}

void EndPause(int slot) {
    TableEntry& entry = ProcessTable[slot];
    entry.pauseEnded.store(true);
    WakePause(entry);
}

void CloseLaunches() {
    Closed.store(true);
    // What the stop of the service is to report, not an earlier restart.
    UnendedError.store(0);
    for (const auto& entry : ProcessTable) WakePause(entry);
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
        entry.pauseEnded.store(false);
        entry.pauseWaiters.store(0);
    }
    os::EnterCriticalSection(&PublicationLock);
    for (auto& entry : ProcessTable) entry.published = SlotRecord{};
    Unplanned.clear();
    os::LeaveCriticalSection(&PublicationLock);
}

// For the native tests only, which declare it in their support header.
std::vector<std::string> TakeUnplannedTransitions() {
    os::EnterCriticalSection(&PublicationLock);
    std::vector<std::string> taken;
    taken.swap(Unplanned);
    os::LeaveCriticalSection(&PublicationLock);
    return taken;
}
