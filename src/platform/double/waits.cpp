// The double's events, the core's own threads, and the virtual clock that
// their waits run on.
//
// Time in the double passes only when something waits. A thread of a test's
// own that waits for a deadline sees it pass at once, as with Sleep. The
// threads the double runs for the core (ServiceMain's, the dispatcher's
// caller, CreateThread's and _beginthread's) block for real, and when all of
// them are blocked the clock moves on to the earliest deadline among them: so
// a restart that takes 10 s of virtual time overlaps an 8 s wait for it
// exactly as on a machine, only without the waiting.
#include <algorithm>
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
    if (--s.runners == 0) AdvanceToEarliestDeadline(s);
}

bool BlockUntil(State& s, std::unique_lock<std::mutex>& lock, uint64_t deadline,
                const std::function<bool()>& ready) {
    if (ready()) return true;
    if (!Tracked) {
        if (deadline != Never) {
            // What a test set to happen on the way, each at its own time, as
            // if another thread did it; the wait may be over after it.
            while (!s.timedActions.empty() && s.timedActions.begin()->first <= deadline) {
                auto due = s.timedActions.extract(s.timedActions.begin());
                if (due.key() > s.clock) s.clock = due.key();
                lock.unlock();
                due.mapped()();
                lock.lock();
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

static uint64_t DeadlineOf(State& s, uint32_t milliseconds) {
    return milliseconds == os::INFINITE ? Never : s.clock + milliseconds;
}

void fake::AtClock(uint64_t at, std::function<void()> action) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.timedActions.emplace(at, std::move(action));
}

namespace os {

uint64_t GetTickCount64() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    // Never 0, as on a machine that has been up for a while.
    return 1000000 + s.clock;
}

Handle CreateThread(ThreadRoutine routine, void* arg) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateThread");
    if (ScriptedToFail(s, "CreateThread")) return nullptr;
    Handle handle = OpenHandle(s, HandleKind::OwnThread, "own thread " + std::to_string(++s.threadsStarted));
    // Counted as running before the call returns, so that the clock cannot
    // move on while the thread has yet to begin.
    RunnerUp(s);
    CoreThreadBegins(s);
    std::thread([&s, routine, arg, handle] {
        SetThisThreadTracked(true);
        MarkCoreThread();
        routine(arg);
        std::lock_guard<std::mutex> done(s.mutex);
        CoreThreadEnds(s);
        auto found = s.handles.find(handle);
        if (found != s.handles.end()) found->second.signalled = true;
        RunnerDown(s);
        s.changed.notify_all();
    }).detach();
    Succeeded();
    return handle;
}

Handle CreateEventA(int manualReset, int initialState) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateEventA manual=%d initial=%d", manualReset, initialState);
    if (ScriptedToFail(s, "CreateEventA")) return nullptr;
    Handle handle = OpenHandle(s, HandleKind::Event, "event " + std::to_string(++s.lastEvent));
    HandleInfo& info = s.handles[handle];
    info.manualReset = manualReset != 0;
    info.signalled = initialState != 0;
    Succeeded();
    return handle;
}

static int SetEventState(const char* call, Handle event, bool signalled) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, event, HandleKind::Event, call);
    Record(s, "%s %s", call, info ? info->label.c_str() : "unknown");
    if (ScriptedToFail(s, call)) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    info->signalled = signalled;
    s.changed.notify_all();
    Succeeded();
    return 1;
}

int SetEvent(Handle event) { return SetEventState("SetEvent", event, true); }

int ResetEvent(Handle event) { return SetEventState("ResetEvent", event, false); }

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto found = s.handles.find(object);
    if (found != s.handles.end() && found->second.open && found->second.kind == HandleKind::Process)
        return WaitForProcess(s, lock, found->second, milliseconds);
    if (found != s.handles.end() && found->second.open && found->second.kind == HandleKind::Mutex)
        return WaitForMutex(s, lock, found->second, milliseconds);
    bool waitable = found != s.handles.end() && found->second.open &&
                    (found->second.kind == HandleKind::Event || found->second.kind == HandleKind::OwnThread);
    std::string label = found != s.handles.end() ? found->second.label : "unknown";
    Record(s, "WaitForSingleObject %s ms=%u", waitable && found->second.kind == HandleKind::Event ? "event"
                                              : label.c_str(), milliseconds);
    if (ScriptedToFail(s, "WaitForSingleObject")) return WAIT_FAILED;
    if (!waitable) {
        AddFault(s, "WaitForSingleObject of a handle that is not open as expected: %s", label.c_str());
        FailWith(s, ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (found->second.kind == HandleKind::Event) s.eventWaits.push_back(milliseconds);
    // The record stays put while the lock is released: handles are never erased.
    HandleInfo& info = found->second;
    bool signalled = BlockUntil(s, lock, DeadlineOf(s, milliseconds), [&] { return info.signalled; });
    if (!signalled) {
        Succeeded();
        return WAIT_TIMEOUT;
    }
    if (info.kind == HandleKind::Event && !info.manualReset) info.signalled = false;
    Succeeded();
    return WAIT_OBJECT_0;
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
