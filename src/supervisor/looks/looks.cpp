// The looks' thread (looks.h). It takes a slot's lock only to read the
// slot's record and note what it decided, never while it waits, and hands a
// restart to the control worker with no lock held.
#include "supervisor/looks/looks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/restart_plan.h"
#include "config/size_reading.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "platform/platform.h"
#include "supervisor/launch/launch.h"
#include "supervisor/looks/memory_verdict.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/looks/alive_verdict.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/readiness/port_look.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/stop/control_worker.h"

namespace {

// The thread also wakes this often with nothing due, so that a clock set
// forward past a time of day is noticed within a minute.
constexpr uint32_t LongestWait = 60000;
// A slot whose lock is held (a stop holds it through its wait for the
// program to leave) is passed over and looked at again this much later, so
// that one slow stop holds up no other slot's looks.
constexpr uint32_t BusyRetry = 100;

// A slot's look due within a quarter of its period is made in the same pass
// as the one due now. The launches spread the slots' looks over the start,
// and without this the thread would wake for each slot (25 times a second
// for 127 heartbeats looked at every 5 s); with it the looks fall together
// within a period or two and the thread wakes once for all of them. An early
// look decides nothing sooner: every verdict reckons from the time it is made.
bool DueSoon(uint64_t tick, uint64_t due, uint32_t period) { return tick + period / 4 >= due; }

os::CriticalSection LooksLock;  // Thread and Quit
os::Handle Wake, Thread;
bool Quit;


const char* WhyNotNow(SlotState state) {
    switch (state) {
    case SlotState::Starting: return "its program is not ready yet";
    case SlotState::Stopping: return "it is being stopped or restarted";
    default: return "it holds no running program";
    }
}

// The plan's next due times after a planned restart passed over while its
// program goes on.
void MovePlan(int slot, const SlotPlan& plan, uint64_t tick, uint64_t wall) {
    uint64_t everyDue = 0, atDue = 0;
    if (plan.everyDue != 0) {
        everyDue = plan.everyDue;
        while (everyDue <= tick) everyDue += plan.everyMilliseconds;
    }
    if (plan.atDue != 0) {
        std::vector<int> times(plan.times, plan.times + plan.timeCount);
        uint64_t after = plan.after > wall ? plan.after : wall;
        if (!NextTimeOfDay(times, after, LocalOffsetOfMachine, &atDue)) atDue = 0;
    }
    NotePlanMoved(slot, wall, everyDue, atDue);
}

// Looks at one slot's plan: restarts it when due and the program runs.
// Returns how long until its next due time, at most LongestWait.
uint32_t LookAtPlan(int slot) {
    uint64_t wait = LongestWait;
    bool restart = false;
    if (!TryLockSlot(slot)) return BusyRetry;
    const SlotRecord& record = Slot(slot);
    const SlotPlan plan = record.plan;
    const uint64_t tick = os::GetTickCount64();
    const uint64_t wall = os::GetSystemTimeAsFileTime();
    const bool due = (plan.everyDue != 0 && tick >= plan.everyDue) || (plan.atDue != 0 && wall >= plan.atDue);
    if (due) {
        if (record.state == SlotState::Running && !record.restartAsked) {
            NotePlanDue(slot, wall, true);
            NoteRestartAsked(slot);
            restart = true;
        } else {
            WriteLogf("Planned restart of process %d skipped: %s", slot,
                      record.restartAsked ? "it is being stopped or restarted" : WhyNotNow(record.state));
            if (record.state == SlotState::Starting)
                MovePlan(slot, plan, tick, wall);
            else
                NotePlanDue(slot, wall, false);
        }
    }
    const SlotPlan next = Slot(slot).plan;
    UnlockSlot(slot);
    if (next.everyDue != 0) {
        uint64_t until = next.everyDue > tick ? next.everyDue - tick : 0;
        if (until < wait) wait = until;
    }
    if (next.atDue != 0) {
        uint64_t until = next.atDue > wall ? (next.atDue - wall) / 10000 : 0;
        if (until < wait) wait = until;
    }
    if (restart) {
        WriteLogf("Restarting process %d as planned", slot);
        RequestRestart(slot, 0);
    }
    return static_cast<uint32_t>(wait);
}

// "201.3 MiB", for the log: the figures of a look are seldom whole units.
std::string Mebibytes(uint64_t bytes, bool capped) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB%s", static_cast<double>(bytes) / (1024.0 * 1024.0),
                  capped ? " or more" : "");
    return text;
}

// Looks at one slot's memory when its look is due: restarts a program above
// its mark, under the crash-loop guard. A slot that is starting or being
// stopped or restarted is left alone and looked at a period on. Returns how
// long until its next look, at most LongestWait.
uint32_t LookAtMemory(int slot) {
    // A stop holds the slot's lock through its wait: looked at again soon.
    if (!TryLockSlot(slot)) return BusyRetry;
    const SlotRecord& record = Slot(slot);
    const SlotMemory memory = record.memory;
    const uint64_t tick = os::GetTickCount64();
    if (memory.mark == 0 || memory.lookDue == 0 || !DueSoon(tick, memory.lookDue, memory.periodMilliseconds)) {
        UnlockSlot(slot);
        if (memory.mark == 0 || memory.lookDue == 0) return LongestWait;
        return memory.lookDue - tick < LongestWait ? static_cast<uint32_t>(memory.lookDue - tick) : LongestWait;
    }
    uint64_t next = tick + memory.periodMilliseconds;
    ProgramFigures figures{};
    bool restart = false;
    std::string figure;
    if (record.state != SlotState::Running || record.restartAsked) {
        NoteMemoryLook(slot, next, memory.quickRestarts, false);
    } else if (!ReadProgramFigures(record.process.hProcess, record.job, &figures, false)) {
        uint32_t error = os::GetLastError();
        WriteLogf("GetProcessMemoryInfo failed for process %d, error code = %d", slot, static_cast<int>(error));
        NoteMemoryLook(slot, next, memory.quickRestarts, false);
    } else {
        GuardSettings guard{};
        if (figures.memoryBytes > memory.mark) {
            char section[TextRoom];
            FormatSlotSection(slot, section);
            guard = SlotGuardSettings(section);
        }
        const uint64_t run = tick - record.launchTick;
        MemoryVerdict verdict = DecideMemoryLook(figures.memoryBytes, memory.mark, run, memory.quickRestarts, guard);
        figure = Mebibytes(figures.memoryBytes, figures.capped);
        if (verdict.action == MemoryAction::Restart) {
            NoteMemoryLook(slot, 0, verdict.quickRestarts, true);
            NoteRestartAsked(slot);
            restart = true;
        } else if (verdict.action == MemoryAction::HeldBack) {
            WriteLogf("Memory of process %d is %s, above its mark of %s: the crash-loop guard holds its restart "
                      "back %u ms, as it came back above the mark %u times in a row",
                      slot, figure.c_str(), FormatSize(memory.mark).c_str(), verdict.holdMilliseconds,
                      verdict.quickRestarts);
            NoteMemoryLook(slot, tick + verdict.holdMilliseconds, verdict.quickRestarts, false);
            next = tick + verdict.holdMilliseconds;
        } else {
            NoteMemoryLook(slot, next, verdict.quickRestarts, false);
        }
    }
    UnlockSlot(slot);
    if (restart) {
        WriteLogf("Restarting process %d: its memory is %s, above its mark of %s", slot, figure.c_str(),
                  FormatSize(memory.mark).c_str());
        RequestRestart(slot, 0);
        return LongestWait;
    }
    return next - tick < LongestWait ? static_cast<uint32_t>(next - tick) : LongestWait;
}

// Whether the program's sign shows now, as far as a look can tell without
// the slot's lock: a port's look reads the system's TCP table (about 17 ms
// under Wine), a file's its attributes. seen carries what the last look
// read of the file, and takes what this one reads.
bool SignShows(SlotAlive* seen, bool* tableFailed) {
    switch (seen->kind) {
    case ReadyKind::Port: return PortListens(seen->port, tableFailed);
    case ReadyKind::File: {
        os::FileAttributeData data{};
        uint64_t written = os::GetFileAttributesExA(seen->text, &data) ? data.ftLastWriteTime : 0;
        // Only a change counts, against the time read before, never against
        // the service's clock: a share's clock or a change of the clock
        // cannot make it look fresh or stale.
        bool changed = seen->writeTimeRead && written != seen->writeTime;
        seen->writeTime = written;
        seen->writeTimeRead = true;
        return changed;
    }
    default: return false;
    }
}

void LogNotAlive(int slot, const SlotAlive& alive, uint64_t missing) {
    const unsigned long ms = static_cast<unsigned long>(missing);
    switch (alive.kind) {
    case ReadyKind::Port:
        WriteLogf("Process %d not alive: port %u not listening for %lu ms; restarting it", slot,
                  static_cast<unsigned>(alive.port), ms);
        break;
    case ReadyKind::File:
        WriteLogf("Process %d not alive: '%s' not changed for %lu ms; restarting it", slot, alive.text, ms);
        break;
    default:
        WriteLogf("Process %d not alive: no line holding '%s' for %lu ms; restarting it", slot, alive.text, ms);
        break;
    }
}

// Looks for the slot's sign of life when a look is due, and restarts a
// program found not alive. Returns how long until its next look is due, at
// most LongestWait.
uint32_t LookForLife(int slot) {
    static bool tableFailed[SlotCount];
    if (!TryLockSlot(slot)) return BusyRetry;
    const SlotRecord& record = Slot(slot);
    SlotAlive seen = record.alive;
    const uint32_t launchCount = record.launchCount;
    uint64_t tick = os::GetTickCount64();
    // Judged only while it runs: not while it starts, stops or is already
    // being restarted.
    if (seen.kind == ReadyKind::None || record.state != SlotState::Running || record.restartAsked) {
        UnlockSlot(slot);
        return LongestWait;
    }
    if (!DueSoon(tick, seen.nextLookTick, seen.every)) {
        UnlockSlot(slot);
        uint64_t until = seen.nextLookTick - tick;
        return until < LongestWait ? static_cast<uint32_t>(until) : LongestWait;
    }
    bool shows = false;
    if (seen.kind == ReadyKind::Output) {
        uint64_t lines = record.output != nullptr ? OutputSignsSeen(record.output) : 0;
        shows = lines != seen.linesSeen;
        seen.linesSeen = lines;
    }
    UnlockSlot(slot);
    if (seen.kind != ReadyKind::Output) shows = SignShows(&seen, &tableFailed[slot]);

    // A stop that took the lock in between: the look is made again later.
    if (!TryLockSlot(slot)) return BusyRetry;
    const SlotRecord& now = Slot(slot);
    bool restart = false;
    // Restarted or stopped meanwhile: what was seen belongs to another run.
    if (now.launchCount == launchCount && now.state == SlotState::Running && !now.restartAsked) {
        tick = os::GetTickCount64();
        if (shows) seen.lastSignTick = tick;
        AliveVerdict verdict = JudgeAlive(tick, seen.armedTick, seen.lastSignTick, seen.timeout, shows);
        seen.nextLookTick = tick + seen.every;
        NoteAliveLook(slot, seen);
        if (verdict == AliveVerdict::NotAlive) {
            LogNotAlive(slot, seen, tick - seen.lastSignTick);
            NoteNotAlive(slot);
            NoteRestartAsked(slot);
            restart = true;
        }
    }
    UnlockSlot(slot);
    if (restart) RequestRestart(slot, 0);
    return restart ? 0 : seen.every < LongestWait ? seen.every : LongestWait;
}

void LooksRoutine(void* event) {
    os::Handle wake = event;
    for (;;) {
        os::EnterCriticalSection(&LooksLock);
        bool quit = Quit;
        os::LeaveCriticalSection(&LooksLock);
        if (quit) return;
        uint32_t wait = LongestWait;
        // In slot order, so that restarts planned for one moment are carried
        // out one after another in that order.
        for (int slot = 0; slot < SlotCount; ++slot) {
            uint32_t slotWait = LookAtPlan(slot);
            if (slotWait < wait) wait = slotWait;
            slotWait = LookForLife(slot);
            if (slotWait < wait) wait = slotWait;
            slotWait = LookAtMemory(slot);
            if (slotWait < wait) wait = slotWait;
        }
        os::WaitForSingleObject(wake, wait);
    }
}

// The keeper calls this after a launch noted a plan, under that slot's lock:
// so it only makes the event and the thread, at the first plan of the run
// (again at the next plan when that failed, logged), and wakes the thread.
void WakeLooks() {
    os::EnterCriticalSection(&LooksLock);
    if (Wake == nullptr && !Quit) {
        Wake = os::CreateEventA(0, 0);
        if (Wake == nullptr) {
            uint32_t error = os::GetLastError();
            WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
        }
    }
    if (Wake != nullptr && Thread == nullptr && !Quit) {
        Thread = os::CreateThread(LooksRoutine, Wake);
        if (Thread == nullptr) {
            uint32_t error = os::GetLastError();
            WriteLogf("CreateThread failed, error code = %d", static_cast<int>(error));
        }
    }
    os::Handle wake = Thread != nullptr ? Wake : nullptr;
    os::LeaveCriticalSection(&LooksLock);
    if (wake != nullptr) os::SetEvent(wake);
}

}  // namespace

void StartLooks() {
    os::InitializeCriticalSection(&LooksLock);
    Wake = Thread = nullptr;
    Quit = false;
    SetPlanWake(WakeLooks);
}

void EndLooks() {
    SetPlanWake(nullptr);
    os::EnterCriticalSection(&LooksLock);
    Quit = true;
    os::Handle thread = Thread, wake = Wake;
    Thread = Wake = nullptr;
    os::LeaveCriticalSection(&LooksLock);
    if (thread != nullptr) {
        os::SetEvent(wake);
        os::WaitForSingleObject(thread, os::INFINITE);
        CloseHandleLogged(thread);
    }
    if (wake != nullptr) CloseHandleLogged(wake);
}
