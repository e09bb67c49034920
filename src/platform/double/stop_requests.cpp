// The double's console control events and windows, for the requests of a
// stop. The rules are in fake.h.
#include <thread>

#include "platform/double/double_state.h"

using namespace fake::detail;

// True for a process being terminated as well as for one that has ended, so neither can be
// attached to or ended again by the calls below.
static bool Ending(const fake::Process& process) { return process.state != fake::ProcessState::Running; }

namespace os {

int FreeConsole() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "FreeConsole");
    if (ScriptedToFail(s, "FreeConsole")) return 0;
    CallerConsole(s).attached = 0;
    Succeeded();
    return 1;
}

// The caller must have let go of its console first, and that check comes before any look at the
// target. A windowed target has no console to attach to, hence its separate error.
int AttachConsole(uint32_t processId) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "AttachConsole pid=%u", processId);
    if (ScriptedToFail(s, "AttachConsole")) return 0;
    ConsoleState& caller = CallerConsole(s);
    if (caller.attached != 0) {
        FailWith(s, ERROR_ACCESS_DENIED);
        return 0;
    }
    fake::Process* target = ProcessWithPid(s, processId);
    if (target == nullptr || Ending(*target)) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (target->windowed) {
        FailWith(s, ERROR_GEN_FAILURE);
        return 0;
    }
    // A console is known by the pid it was attached through; GenerateConsoleCtrlEvent matches
    // processes against this value.
    caller.attached = processId;
    Succeeded();
    return 1;
}

int GenerateConsoleCtrlEvent(uint32_t ctrlEvent, uint32_t processGroupId) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    Record(s, "GenerateConsoleCtrlEvent event=%u group=%u", ctrlEvent, processGroupId);
    if (ScriptedToFail(s, "GenerateConsoleCtrlEvent")) return 0;
    ConsoleState& caller = CallerConsole(s);
    if (caller.attached == 0) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // A fault is noted but the call goes on: no process is ended, yet the caller's routine still
    // runs and the call reports success.
    if (processGroupId != 0) AddFault(s, "GenerateConsoleCtrlEvent to group %u, which reaches nothing", processGroupId);
    uint32_t console = caller.attached;
    if (ctrlEvent == CTRL_C_EVENT && processGroupId == 0) {
        for (fake::Process& process : s.processes) {
            // With the caller attached through pid 40, this takes in process 40 and its direct
            // children that are not windowed. Grandchildren are not reached.
            bool onConsole = process.pid == console || (process.parentPid == console && !process.windowed);
            // A suspended process, or one with no exit code scripted by LeaveOnCtrlC, carries on
            // running.
            if (onConsole && !Ending(process) && !process.suspended && process.ctrlCExitCode)
                EndLocked(s, process, *process.ctrlCExitCode);
        }
    }
    // Ignoring covers Ctrl+C alone; another event still needs a routine that returns nonzero. When
    // ignored, the routine is not called at all.
    bool ignored = ctrlEvent == CTRL_C_EVENT && caller.ignoresCtrlC;
    ConsoleCtrlRoutine routine = caller.routine;
    std::function<void()> hook = s.ctrlHook;
    // The routine and the hook may call back into the double, whose mutex is not recursive, so
    // both were copied under the lock and run without it.
    lock.unlock();
    // The caller is attached too, so the event reaches it as well.
    bool taken = ignored || (routine != nullptr && routine(ctrlEvent) != 0);
    if (hook) hook();
    lock.lock();
    if (!taken) AddFault(s, "GenerateConsoleCtrlEvent reached its caller, which has no routine that takes it");
    Succeeded();
    return 1;
}

// There is one slot for a routine, not a chain: adding replaces the former one, and removing
// empties the slot whichever routine is named. A null routine instead switches whether the caller
// ignores Ctrl+C.
int SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, int add) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    Record(s, "SetConsoleCtrlHandler add=%d%s", add, routine == nullptr ? " routine=null" : "");
    if (ScriptedToFail(s, "SetConsoleCtrlHandler")) return 0;
    if (routine == nullptr) {
        CallerConsole(s).ignoresCtrlC = add != 0;
        Succeeded();
        return 1;
    }
    if (InOwnExecutableRun()) {
        s.ownRunConsole.routine = add ? routine : nullptr;
        Succeeded();
        return 1;
    }
    s.console.routine = add ? routine : nullptr;
    // The console run's routine: its caller counts as a core thread until it
    // removes it, and the scripted events go to it from a thread of their own.
    if (add && s.consoleRunRoutine == nullptr && !s.consoleEvents.events.empty()) {
        // Remembered so that the teardown below runs when this same routine is removed.
        s.consoleRunRoutine = routine;
        s.consoleCallerTracked = ThisThreadIsTracked();
        SetThisThreadTracked(true);
        // One count is for the caller, dropped when it removes the routine, and one for the sender
        // thread, dropped as that thread finishes. Both are taken here so that the sender counts
        // before it has begun.
        RunnerUp(s);
        RunnerUp(s);
        fake::ConsoleEvents script = s.consoleEvents;
        s.consoleSender = std::thread([&s, script] {
            SetThisThreadTracked(true);
            std::unique_lock<std::mutex> sender(s.mutex);
            // Holds the events back until the scripted number of launches has been reached.
            BlockUntil(s, sender, Never, [&] { return s.launches >= script.afterLaunches; });
            for (uint32_t event : script.events) {
                // Read again for every event, because the routine may have been removed while the
                // lock was released; the rest of the script is then dropped.
                ConsoleCtrlRoutine handler = s.console.routine;
                if (handler == nullptr) break;
                Record(s, "Console event %u", event);
                sender.unlock();
                handler(event);
                sender.lock();
            }
            RunnerDown(s);
            s.changed.notify_all();
        });
    } else if (!add && routine == s.consoleRunRoutine) {
        s.consoleRunRoutine = nullptr;
        // The caller stops counting as a runner before it waits in the join, and gets back the
        // tracking it had before it added the routine.
        RunnerDown(s);
        SetThisThreadTracked(s.consoleCallerTracked);
        std::thread sender = std::move(s.consoleSender);
        // The sender needs this mutex to finish, so joining it with the lock held would deadlock.
        // The thread object was moved out first, while the lock still guarded it.
        lock.unlock();
        if (sender.joinable()) sender.join();
        lock.lock();
    }
    Succeeded();
    return 1;
}

int PostCloseToProcessWindows(uint32_t processId) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "PostCloseToProcessWindows pid=%u", processId);
    if (ScriptedToFail(s, "PostCloseToProcessWindows")) return 0;
    fake::Process* target = ProcessWithPid(s, processId);
    // A target that is missing, ending, without windows or without a close exit code is left
    // alone, and the call still succeeds.
    if (target != nullptr && !Ending(*target) && target->windows > 0 && target->closeExitCode)
        EndLocked(s, *target, *target->closeExitCode);
    Succeeded();
    return 1;
}

}  // namespace os

namespace fake {

// The caller must hold the double's mutex. An unknown pid becomes a fault and a null result, so
// the scripting call then changes nothing.
static Process* ScriptedProcess(State& s, uint32_t pid, const char* call) {
    Process* process = ProcessWithPid(s, pid);
    if (process == nullptr) AddFault(s, "%s of pid %u, which was never launched", call, pid);
    return process;
}

void LeaveOnCtrlC(uint32_t pid, uint32_t exitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Process* process = ScriptedProcess(s, pid, "LeaveOnCtrlC")) process->ctrlCExitCode = exitCode;
}

// With no closeExitCode the process stays running when asked to close. It counts as windowed even
// with 0 windows, so it can then be neither attached to nor closed by a posted request.
void MakeWindowed(uint32_t pid, int windows, std::optional<uint32_t> closeExitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Process* process = ScriptedProcess(s, pid, "MakeWindowed")) {
        process->windowed = true;
        process->windows = windows;
        process->closeExitCode = closeExitCode;
    }
}

// Reports the main console state, not the one kept for a run of the core's own executable;
// HasCtrlRoutine does the same.
uint32_t AttachedConsole() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.console.attached;
}

bool HasCtrlRoutine() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.console.routine != nullptr;
}

// Threads now inside EnterCriticalSection's wait, which lets a test see that one is blocked on a
// lock.
int LockWaiters() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lockWaiters;
}

// Replaces any earlier hook; an empty function removes it. It runs after the event's processes
// have ended and the caller's routine has returned.
void OnCtrlEvent(std::function<void()> hook) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ctrlHook = std::move(hook);
}

}  // namespace fake
