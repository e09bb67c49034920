// The double's time, sleeping, locks, events and threads within the process, the
// last error, and named mutexes across processes. The core's threads are kept
// apart by its own locks, so a named mutex here models only what other processes
// do to it: hold it or leave it abandoned. Each handle counts the waits that took
// the mutex, so that a release without one, or a close while still owned, is a
// fault.
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "platform/double/double_state.h"

using namespace fake::detail;

static constexpr uint32_t ERROR_NOT_OWNER = 288;

// Critical sections are recursive on Windows; so is their stand-in. It is
// kept under the double's own lock, so that a thread waiting for one counts
// as blocked for the virtual clock and as ready again once it is free.
namespace {
struct LockRecord {
    std::thread::id owner;
    int depth;
};
}  // namespace
static_assert(sizeof(LockRecord) <= sizeof(os::CriticalSection::opaque));
static_assert(alignof(LockRecord) <= alignof(os::CriticalSection));

static LockRecord& RecordOf(os::CriticalSection* lock) {
    return *std::launder(reinterpret_cast<LockRecord*>(lock->opaque));
}

namespace os {

Handle CreateMutexExA(const char* name, uint32_t flags, uint32_t desiredAccess) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateMutexExA %s flags=0x%x access=0x%x", Text(name).c_str(), flags, desiredAccess);
    if (ScriptedToFail(s, "CreateMutexExA")) return nullptr;
    if (name == nullptr) {
        AddFault(s, "CreateMutexExA without a name");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // What Windows answers for a backslash after the namespace prefix.
    std::string text = name;
    size_t prefix = text.find('\\');
    if (prefix != std::string::npos && text.find('\\', prefix + 1) != std::string::npos) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    s.mutexes[text];
    return OpenHandle(s, HandleKind::Mutex, "mutex " + text, 0, text);
}

int ReleaseMutex(Handle mutex) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, mutex, HandleKind::Mutex, "ReleaseMutex");
    Record(s, "ReleaseMutex %s", info ? info->label.c_str() : "(unknown)");
    if (ScriptedToFail(s, "ReleaseMutex")) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    if (info->owned == 0) {
        AddFault(s, "ReleaseMutex of %s, which this thread does not own", info->label.c_str());
        FailWith(s, ERROR_NOT_OWNER);
        return 0;
    }
    --info->owned;
    return 1;
}

uint32_t GetLastError() { return LastErrorOfThisThread(); }

void SetLastError(uint32_t error) { fake::detail::SetLastError(error); }

void GetLocalTime(SystemTime* time) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    *time = s.localTime;
    if (!s.tickLocalTime) return;
    SystemTime& t = s.localTime;
    if (++t.wSecond < 60) return;
    t.wSecond = 0;
    if (++t.wMinute < 60) return;
    t.wMinute = 0;
    t.wHour = static_cast<uint16_t>((t.wHour + 1) % 24);
}

void Sleep(uint32_t milliseconds) {
    State& s = TheState();
    std::function<void(uint32_t)> hook;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        AwaitSettled(s, lock, [] { return false; });
        Succeeded();
        Record(s, "Sleep %u", milliseconds);
        s.clock += milliseconds;
        s.sleeps.push_back(milliseconds);
        hook = s.sleepHook;
        ClockMoved(s);
    }
    if (hook) hook(milliseconds);
    Succeeded();
}

void InitializeCriticalSection(CriticalSection* lock) {
    State& s = TheState();
    std::lock_guard<std::mutex> state(s.mutex);
    new (lock->opaque) LockRecord{std::thread::id(), 0};
    Succeeded();
}

void EnterCriticalSection(CriticalSection* lock) {
    State& s = TheState();
    std::unique_lock<std::mutex> state(s.mutex);
    LockRecord& record = RecordOf(lock);
    std::thread::id me = std::this_thread::get_id();
    ++s.lockWaiters;
    BlockUntil(s, state, Never, [&] { return record.depth == 0 || record.owner == me; });
    --s.lockWaiters;
    record.owner = me;
    ++record.depth;
    Succeeded();
}

int TryEnterCriticalSection(CriticalSection* lock) {
    State& s = TheState();
    std::lock_guard<std::mutex> state(s.mutex);
    LockRecord& record = RecordOf(lock);
    std::thread::id me = std::this_thread::get_id();
    Succeeded();
    if (record.depth != 0 && record.owner != me) return 0;
    record.owner = me;
    ++record.depth;
    return 1;
}

void LeaveCriticalSection(CriticalSection* lock) {
    State& s = TheState();
    std::lock_guard<std::mutex> state(s.mutex);
    LockRecord& record = RecordOf(lock);
    if (record.depth == 0 || record.owner != std::this_thread::get_id()) {
        AddFault(s, "LeaveCriticalSection of a lock this thread does not hold");
        return;
    }
    if (--record.depth == 0) {
        record.owner = std::thread::id();
        s.changed.notify_all();
    }
    Succeeded();
}

void DeleteCriticalSection(CriticalSection* lock) {
    State& s = TheState();
    std::lock_guard<std::mutex> state(s.mutex);
    RecordOf(lock).~LockRecord();
    Succeeded();
}

intptr_t _beginthread(ThreadRoutine routine, unsigned stackSize, void* arg) {
    State& s = TheState();
    bool run;
    intptr_t id;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, "_beginthread stack=%u", stackSize);
        if (ScriptedToFail(s, "_beginthread")) return -1;
        run = s.runThreads;
        id = ++s.threadsStarted;
    }
    if (run) {
        std::lock_guard<std::mutex> lock(s.mutex);
        RunnerUp(s);
        CoreThreadBegins(s);
        std::thread([&s, routine, arg] {
            SetThisThreadTracked(true);
            MarkCoreThread();
            routine(arg);
            std::lock_guard<std::mutex> done(s.mutex);
            CoreThreadEnds(s);
            RunnerDown(s);
        }).detach();
    }
    Succeeded();
    return id;
}

uint32_t GetCurrentThreadId() {
    static std::atomic<uint32_t> lastId{500};
    static thread_local uint32_t id = lastId += 4;
    Succeeded();
    return id;
}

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

}  // namespace os

namespace fake::detail {

// A mutex held elsewhere is waited for in virtual time, until a test lets go
// of it or the wait runs out.
uint32_t WaitForMutex(State& s, std::unique_lock<std::mutex>& lock, HandleInfo& info,
                      uint32_t milliseconds) {
    Record(s, "WaitForSingleObject %s ms=%u", info.label.c_str(), milliseconds);
    if (ScriptedToFail(s, "WaitForSingleObject")) return os::WAIT_FAILED;
    std::string name = info.service;
    uint64_t deadline = milliseconds == os::INFINITE ? Never : s.clock + milliseconds;
    if (!BlockUntil(s, lock, deadline, [&] { return !s.mutexes[name].heldElsewhere; })) {
        Succeeded();
        return os::WAIT_TIMEOUT;
    }
    ++info.owned;
    NamedMutex& named = s.mutexes[name];
    Succeeded();
    if (named.abandoned) {
        named.abandoned = false;
        return os::WAIT_ABANDONED;
    }
    return os::WAIT_OBJECT_0;
}

}  // namespace fake::detail

namespace fake {

void HoldMutex(const std::string& name, bool held) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mutexes[name].heldElsewhere = held;
    s.changed.notify_all();
}

void AbandonMutex(const std::string& name) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mutexes[name] = NamedMutex{false, true};
}

void SetLocalTime(const os::SystemTime& time, bool tick) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.localTime = time;
    s.tickLocalTime = tick;
}

void RunThreads(bool run) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.runThreads = run;
}

int ThreadsStarted() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.threadsStarted;
}

}  // namespace fake
