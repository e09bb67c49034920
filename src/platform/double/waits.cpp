// The virtual clock that every wait in the double runs on, and registered
// waits. WaitForSingleObject, in process.cpp, blocks on it too.
//
// Time in the double passes only when something waits. A thread of a test's
// own that waits for a deadline sees it pass at once, as with Sleep. The
// threads the double runs for the core (ServiceMain's, the dispatcher's
// caller, CreateThread's and _beginthread's, and each registered wait's)
// block for real, and when all of them are blocked the clock moves on to the
// earliest deadline among them: so a restart that takes 10 s of virtual time
// overlaps an 8 s wait for it exactly as on a machine, only without the
// waiting.
//
// While the clock is held (fake::HoldClock) only the test's own thread moves
// it, and only once the tracked threads are all blocked with nothing due at
// the time it stands at, as a real wait would have let them get there: a
// thread that has read the clock for its timeout but not yet begun its wait
// would otherwise have the whole move added to its deadline, and a held clock
// would never reach it.
//
// A registered wait runs on a thread of its own, tracked for the clock and
// counted among the core's threads as CreateThread's are: blocked until its
// process ends (by EndProcess, a quit it obeys, or TerminateProcess) or the
// wait is unregistered, then calling back without the double's lock.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace fake::detail {

static thread_local bool Tracked = false;
static thread_local bool CoreThread = false;

void CoreThreadBegins(State& s) { ++s.coreThreadsRunning; }

void MarkCoreThread() { CoreThread = true; }

void CoreThreadEnds(State& s) {
    if (!CoreThread) return;
    CoreThread = false;
    --s.coreThreadsRunning;
    s.changed.notify_all();
}

bool ThisThreadIsTracked() { return Tracked; }

void SetThisThreadTracked(bool tracked) { Tracked = tracked; }

void ClockMoved(State& s) { s.changed.notify_all(); }

void RunnerUp(State& s) { ++s.runners; }

// Moves the clock to the earliest deadline of a blocked thread, if one is
// still ahead and no blocked thread has been woken but has yet to run.
static bool AdvanceToEarliestDeadline(State& s) {
    for (const std::function<bool()>* ready : s.blockedReady)
        if ((*ready)()) return false;
    if (s.deadlines.empty() || *s.deadlines.begin() == Never || *s.deadlines.begin() <= s.clock) return false;
    s.clock = *s.deadlines.begin();
    ClockMoved(s);
    return true;
}

void RunnerDown(State& s) {
    // Once nobody can make anything happen any more but time.
    if (--s.runners == 0)
        AdvanceToEarliestDeadline(s);
    else if (s.clockHeld && s.runners == 1)
        s.changed.notify_all();  // the test's own thread may be waiting to move it (AwaitSettled)
}

// With the clock held: every tracked thread blocked (the hold counts as the
// one runner left), none woken but yet to run, none with its deadline reached.
static bool Settled(State& s) {
    if (s.runners != 1) return false;
    for (const std::function<bool()>* ready : s.blockedReady)
        if ((*ready)()) return false;
    return s.deadlines.empty() || *s.deadlines.begin() > s.clock;
}

void AwaitSettled(State& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    if (!s.clockHeld || Tracked) return;
    if (!s.changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready() || Settled(s); }))
        AddFault(s, "the double's threads did not all block within 20 s while the clock was held");
}

bool BlockUntil(State& s, std::unique_lock<std::mutex>& lock, uint64_t deadline,
                const std::function<bool()>& ready) {
    if (ready()) return true;
    if (!Tracked) {
        if (deadline != Never) {
            AwaitSettled(s, lock, ready);
            if (ready()) return true;
            // What a test set to happen on the way, each at its own time, as
            // if another thread did it; the wait may be over after it.
            while (!s.timedActions.empty() && s.timedActions.begin()->first <= deadline) {
                auto due = s.timedActions.extract(s.timedActions.begin());
                if (due.key() > s.clock) s.clock = due.key();
                lock.unlock();
                due.mapped()();
                lock.lock();
                AwaitSettled(s, lock, ready);
                if (ready()) return true;
            }
            if (deadline > s.clock) s.clock = deadline;
            ClockMoved(s);
            return ready();
        }
        s.changed.wait(lock, ready);
        return true;
    }
    auto mine = s.deadlines.insert(deadline);
    s.blockedReady.push_back(&ready);
    RunnerDown(s);
    bool done;
    for (;;) {
        done = ready();
        if (done || s.clock >= deadline) break;
        if (s.runners == 0 && AdvanceToEarliestDeadline(s)) continue;
        s.changed.wait(lock);
    }
    s.deadlines.erase(mine);
    std::erase(s.blockedReady, &ready);
    RunnerUp(s);
    return done;
}

}  // namespace fake::detail

static bool ProcessGone(State& s, uint32_t pid) {
    fake::Process* process = ProcessWithPid(s, pid);
    return process == nullptr || process->state != fake::ProcessState::Running;
}

void fake::AtClock(uint64_t at, std::function<void()> action) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.timedActions.emplace(at, std::move(action));
}

namespace os {

int RegisterWaitForSingleObject(Handle* waitHandle, Handle process, WaitCallback callback, void* context) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, process, HandleKind::Process, "RegisterWaitForSingleObject");
    Record(s, "RegisterWaitForSingleObject pid=%u", info ? info->pid : 0u);
    if (ScriptedToFail(s, "RegisterWaitForSingleObject")) return 0;
    if (info == nullptr || waitHandle == nullptr || callback == nullptr) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto wait = std::make_shared<RegisteredWait>();
    wait->pid = info->pid;
    wait->process = process;
    wait->callback = callback;
    wait->context = context;
    Handle handle = OpenHandle(s, HandleKind::Wait, "wait " + std::to_string(info->pid));
    s.waits[handle] = wait;
    // Counted as running before the call returns, as CreateThread's threads are.
    RunnerUp(s);
    CoreThreadBegins(s);
    std::thread([&s, wait] {
        SetThisThreadTracked(true);
        MarkCoreThread();
        std::unique_lock<std::mutex> lock(s.mutex);
        BlockUntil(s, lock, Never, [&] { return wait->unregistered || ProcessGone(s, wait->pid); });
        if (!wait->unregistered) {
            // The process object is signalled: a termination under way is done.
            fake::Process* process = ProcessWithPid(s, wait->pid);
            if (process && process->state == fake::ProcessState::Terminating)
                EndLocked(s, *process, process->exitCode);
            wait->callingBack = true;
            wait->callbackThread = std::this_thread::get_id();
            lock.unlock();
            wait->callback(wait->context);
            lock.lock();
            wait->callingBack = false;
        }
        wait->finished = true;
        CoreThreadEnds(s);
        RunnerDown(s);
        s.changed.notify_all();
    }).detach();
    *waitHandle = handle;
    Succeeded();
    return 1;
}

int UnregisterWaitEx(Handle waitHandle) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, waitHandle, HandleKind::Wait, "UnregisterWaitEx");
    Record(s, "UnregisterWaitEx %s", info ? info->label.c_str() : "unknown");
    if (ScriptedToFail(s, "UnregisterWaitEx")) return 0;
    auto found = s.waits.find(waitHandle);
    if (info == nullptr || found == s.waits.end()) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    std::shared_ptr<RegisteredWait> wait = found->second;
    if (wait->callingBack && wait->callbackThread == std::this_thread::get_id()) {
        AddFault(s, "UnregisterWaitEx from the wait's own callback, which never returns on Windows");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    wait->unregistered = true;
    s.changed.notify_all();
    BlockUntil(s, lock, Never, [&] { return wait->finished; });
    info = UseHandle(s, waitHandle, HandleKind::Wait, "UnregisterWaitEx");
    if (info != nullptr) {
        info->open = false;
        s.handleEvents.push_back("close " + info->label);
    }
    s.waits.erase(waitHandle);
    Succeeded();
    return 1;
}

}  // namespace os

namespace fake {

void HoldClock(bool hold) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (hold == s.clockHeld) return;
    s.clockHeld = hold;
    // Counted as one more runner: the clock cannot move for lack of them.
    if (hold)
        RunnerUp(s);
    else
        RunnerDown(s);
}

std::vector<uint32_t> EventWaits() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.eventWaits;
}

}  // namespace fake
