// The double's bookkeeping: the call record, scripted failures, the last
// error, handles and faults, and the test-control functions over them.
#include "platform/double/double_state.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace fake::detail {

// One per thread, as on Windows, so a failure in one thread does not show in another. It starts as
// junk, not 0, for code that reads it before any call has failed.
static thread_local uint32_t LastError = JunkLastError;

State& TheState() {
    // Never destroyed: parked and detached threads may outlive static
    // destruction at exit.
    static State* state = new State;
    return *state;
}

void ResetLocked(State& s) {
    s.calls.clear();
    s.callCounts.clear();
    s.failures.clear();
    s.faults.clear();
    s.handles.clear();
    s.lastHandle = 0;
    s.handleEvents.clear();
    if (s.clockHeld) RunnerDown(s);
    s.clockHeld = false;
    s.clock = 0;
    s.deadlines.clear();
    s.timedActions.clear();
    s.eventWaits.clear();
    s.lastEvent = 0;
    s.sleeps.clear();
    s.sleepHook = nullptr;
    s.console = ConsoleState{};
    s.ownRunConsole = ConsoleState{};
    s.ownRunUnderWay = false;
    s.ctrlHook = nullptr;
    s.ownExecutable = nullptr;
    s.parked = 0;
    s.modulePath.clear();
    s.localTime = os::SystemTime{2012, 1, 4, 5, 9, 3, 7, 0};
    s.tickLocalTime = false;
    s.ini.clear();
    s.iniLines.clear();
    s.ownEnvironment = {"ComSpec=C:\\Windows\\system32\\cmd.exe", "Path=C:\\Windows\\system32;C:\\Windows",
                        "SystemRoot=C:\\Windows", "TEMP=C:\\Windows\\TEMP"};
    s.files.clear();
    s.links.clear();
    s.fileIndexes.clear();
    s.lastFileIndex = 0;
    s.writtenAt.clear();
    s.listening.clear();
    s.missingDirectories.clear();
    s.impersonating.clear();
    s.deniedWrites.clear();
    s.security.clear();
    s.heldFiles.clear();
    s.standardOutput.clear();
    s.standardError.clear();
    s.input.clear();
    s.inputRead = 0;
    s.inputConsole = false;
    s.consoleMode = fake::ConsoleModeAtStart;
    s.outputColumns = 0;
    s.blobs.clear();
    s.lastBlob = 0;
    s.unwipedPassword = nullptr;
    s.unwipedLength = 0;
    s.unwipedEnvironment = nullptr;
    s.unwipedEnvironmentLength = 0;
    s.folders.clear();
    s.driveTypes.clear();
    s.currentFolder = "C:\\Users\\op";
    s.serviceSearchFolders = DefaultServiceSearchFolders;
    s.mutexes.clear();
    s.desktopName = "Default";
    s.desktop = OpenHandle(s, HandleKind::Desktop, "desktop");
    s.standardInput = OpenHandle(s, HandleKind::StandardInput, "standard input");
    s.handleEvents.clear();
    s.pipes.clear();
    s.lastPipe = 0;
    // Their threads leave without calling back into a core that has moved on.
    for (auto& [handle, wait] : s.waits) wait->unregistered = true;
    s.waits.clear();
    s.changed.notify_all();
    s.processes.clear();
    s.ownProcess = Process{};
    s.ownProcess.pid = fake::OwnProcessId;
    s.ownProcess.state = fake::ProcessState::Running;
    s.ownProcess.exitCode = os::STILL_ACTIVE;
    s.utcOffsetMinutes = 60;
    s.lastPid = 1000;
    s.launches = 0;
    s.logons.clear();
    s.jobLimits.clear();
    s.jobMemoryLimits.clear();
    s.jobPorts.clear();
    s.systemAffinity = 0xF;
    s.lastJob = 0;
    s.figures.clear();
    s.runThreads = false;
    s.threadsStarted = 0;
    s.connected = false;
    s.dispatcher = Dispatcher{};
    s.consoleRunRoutine = nullptr;
    s.consoleEvents = ConsoleEvents{};
    s.handler = nullptr;
    s.statusHandle = nullptr;
    s.serviceMainDone = false;
    s.stoppedReported = false;
    s.stopPendingReported = false;
    s.statusReports.clear();
    s.services.clear();
}

// Folds A to Z alone, whatever the locale: "ComSpec" becomes "comspec", while bytes outside ASCII
// stay as they are.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

// Unlike FailWith, this leaves the call record unmarked.
void SetLastError(uint32_t error) { LastError = error; }

uint32_t LastErrorOfThisThread() { return LastError; }

// The mark goes on the newest line, so the call must have been recorded under the same hold of the
// lock; otherwise another thread's call would be marked. Error 5 turns "GetConsoleMode" into
// "GetConsoleMode => error 5".
void FailWith(State& s, uint32_t error) {
    LastError = error;
    if (!s.calls.empty()) s.calls.back() += " => error " + std::to_string(error);
}

void Succeeded() { LastError = JunkLastError; }

bool ScriptedToFail(State& s, const char* name) {
    // Failing calls are counted too, so this must run once per call, or the ranges made by Fail
    // would shift.
    uint64_t n = ++s.callCounts[name];
    for (const Failure& failure : s.failures) {
        // Both ends are included, and where ranges overlap the failure scripted first decides the
        // error.
        if (failure.name == name && failure.first <= n && n <= failure.last) {
            FailWith(s, failure.error);
            return true;
        }
    }
    // An unscripted call also loses the earlier error, so a stale number cannot pass for this
    // call's. A call that fails for a reason of its own sets the error afterwards with FailWith.
    LastError = JunkLastError;
    return false;
}

static std::string Formatted(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra one is for the closing null, which lands on the string's own terminator. When
    // measuring fails, the text stays empty.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The line is stored before the checks below, as they and FailWith work on the newest line.
void Record(State& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    s.calls.push_back(Formatted(format, args));
    va_end(args);
    // A logon's password is to be wiped as soon as the logon returns, before
    // its thread does anything else; other threads go on meanwhile.
    if (s.unwipedPassword != nullptr && s.unwipedBy == std::this_thread::get_id() &&
        s.calls.back().rfind("WipeMemory ", 0) != 0) {
        AddFault(s, "%s while the password given to LogonUserA is not wiped", s.calls.back().c_str());
        // Forgotten after one fault, so that a single missed wipe is not reported again at each
        // later call of the thread.
        s.unwipedPassword = nullptr;
    }
    // So is the environment block of a launch, which may hold unprotected values.
    if (s.unwipedEnvironment != nullptr && s.unwipedEnvironmentBy == std::this_thread::get_id() &&
        s.calls.back().rfind("WipeMemory ", 0) != 0) {
        AddFault(s, "%s while the environment given to the launch is not wiped", s.calls.back().c_str());
        s.unwipedEnvironment = nullptr;
    }
}

void AddFault(State& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    s.faults.push_back(Formatted(format, args));
    va_end(args);
}

// A std::string must not be built from a null pointer, so null arguments go through here before
// they are recorded.
std::string Text(const char* text) { return text ? text : "(null)"; }

os::Handle OpenHandle(State& s, HandleKind kind, const std::string& label, uint32_t pid,
                      const std::string& service) {
    // Numbers are not reused until a reset, so a handle used after its close is recognised instead
    // of being taken for a newer one.
    s.lastHandle += 8;
    os::Handle handle = reinterpret_cast<os::Handle>(0x10000 + s.lastHandle);
    HandleInfo info{};
    info.kind = kind;
    info.label = label;
    info.open = true;
    info.pid = pid;
    info.service = service;
    s.handles[handle] = std::move(info);
    // Events and ports last a whole run: they would only blur the order of the others.
    if (kind != HandleKind::Event && kind != HandleKind::Port) s.handleEvents.push_back("open " + label);
    return handle;
}

// Closed handles keep their entry, so they are still named by label; a handle never given out
// appears as its bare value.
static std::string Describe(State& s, os::Handle handle) {
    auto found = s.handles.find(handle);
    if (found != s.handles.end()) return found->second.label;
    char text[32];
    std::snprintf(text, sizeof text, "unknown %p", handle);
    return text;
}

// Sets no last error: failing the call is left to the caller. The pointer stays good while other
// handles are opened, since map entries do not move, but not across a reset.
HandleInfo* UseHandle(State& s, os::Handle handle, HandleKind kind, const char* call) {
    auto found = s.handles.find(handle);
    if (found == s.handles.end() || !found->second.open || found->second.kind != kind) {
        AddFault(s, "%s of a handle that is not open as expected: %s", call, Describe(s, handle).c_str());
        return nullptr;
    }
    return &found->second;
}

int CloseKnownHandle(State& s, os::Handle handle, std::initializer_list<HandleKind> kinds,
                     const char* call) {
    std::string label = Describe(s, handle);
    Record(s, "%s %s", call, label.c_str());
    // A scripted failure leaves the handle open, so it still appears in OpenHandles.
    if (ScriptedToFail(s, call)) return 0;
    auto found = s.handles.find(handle);
    bool expected = false;
    if (found != s.handles.end())
        for (HandleKind kind : kinds) expected |= found->second.kind == kind;
    // When the handle is unknown, expected is false and found is not dereferenced.
    if (!expected || !found->second.open) {
        AddFault(s, "%s of a handle that is not open: %s", call, label.c_str());
        FailWith(s, os::ERROR_INVALID_HANDLE);
        return 0;
    }
    // The entry stays, marked closed, so that a second close is a fault that names the handle.
    // What else a close brings about, such as the end of a job's processes, does not happen here.
    found->second.open = false;
    if (found->second.kind != HandleKind::Event && found->second.kind != HandleKind::Port)
        s.handleEvents.push_back("close " + label);
    return 1;
}

// The pointer leads into a vector, so it must not be kept while another process is added.
Process* ProcessWithPid(State& s, uint32_t pid) {
    for (Process& process : s.processes)
        if (process.pid == pid) return &process;
    return pid == s.ownProcess.pid ? &s.ownProcess : nullptr;
}

}  // namespace fake::detail

namespace fake {

using namespace detail;

void Reset() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ResetLocked(s);
}

std::vector<std::string> Calls() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

// A line without arguments has no space and is returned whole. The result is a view into the line
// and must not outlive it.
static std::string_view FirstWord(std::string_view line) { return line.substr(0, line.find(' ')); }

// Lines come in the order of the calls, not of the names; a name given twice yields its lines
// twice.
std::vector<std::string> Calls(std::initializer_list<std::string_view> names) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> chosen;
    for (const std::string& line : s.calls)
        for (std::string_view name : names)
            if (FirstWord(line) == name) chosen.push_back(line);
    return chosen;
}

// Counts lines of the record, failed calls included, so ClearCalls brings it back to 0; the counts
// that Fail relies on go on.
int CallCount(std::string_view name) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    int count = 0;
    for (const std::string& line : s.calls) count += FirstWord(line) == name;
    return count;
}

void ClearCalls() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.handleEvents.clear();
}

void Fail(const std::string& name, uint32_t error, int nth, int times) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // nth counts from now, 1 being the next call. After 2 calls, nth 1 and times 3 give the range
    // 3 to 5.
    uint64_t first = s.callCounts[name] + static_cast<uint64_t>(nth);
    s.failures.push_back(Failure{name, first, first + static_cast<uint64_t>(times) - 1, error});
}

// Leaves out what is expected to stay open for a whole run, so that the remaining open handles
// point to a missed close.
static bool Counted(HandleKind kind) {
    return kind != HandleKind::Desktop && kind != HandleKind::Status && kind != HandleKind::Event &&
           kind != HandleKind::StandardInput && kind != HandleKind::Port;
}

// Takes no lock itself: OpenHandles does, and the mutex cannot be locked twice by one thread.
int OpenHandleCount() { return static_cast<int>(OpenHandles().size()); }

std::vector<std::string> OpenHandles() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> open;
    for (const auto& [handle, info] : s.handles)
        if (info.open && Counted(info.kind)) open.push_back(info.label);
    // Memory not yet freed is listed like an open handle, so a forgotten free shows in the same
    // place.
    for (const auto& [memory, blob] : s.blobs) open.push_back("blob " + std::to_string(blob.number));
    return open;
}

std::vector<std::string> HandleEvents() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.handleEvents;
}

std::vector<std::string> Faults() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Works on a copy, so the lines about impersonation describe this moment and are gone once the
    // thread has reverted.
    std::vector<std::string> faults = s.faults;
    // A thread left acting as an account does the service's work with its rights.
    for (const auto& [thread, user] : s.impersonating) faults.push_back("a thread still impersonates " + user);
    return faults;
}

// Milliseconds of the double's own clock, which is unrelated to real time.
uint64_t Now() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.clock;
}

std::vector<uint32_t> Sleeps() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sleeps;
}

void OnSleep(std::function<void(uint32_t)> hook) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sleepHook = std::move(hook);
}

void ParkThisThread() {
    State& s = TheState();
    {
        // The inner block releases the mutex before the endless sleep; held any longer, it would
        // stop every other call to the double.
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.parked;
        // A parked thread must no longer count as running, or the clock would wait for it forever;
        // for the same reason it leaves the core threads that WaitForCoreThreads waits for.
        if (ThisThreadIsTracked()) RunnerDown(s);
        CoreThreadEnds(s);
    }
    s.changed.notify_all();
    // Nothing to wait on that could be destroyed at exit.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

bool WaitForCoreThreads(int timeoutMilliseconds) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The timeout is real time, not the double's clock. The condition is tested before the first
    // wait, so threads that ended earlier are not missed; threads left over from before a reset
    // are waited for too.
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                              [&] { return s.coreThreadsRunning == 0; });
}

bool WaitForParked(int count, int timeoutMilliseconds) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Counts the threads parked since the last reset, so a test expecting a second one must ask
    // for 2.
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                              [&] { return s.parked >= count; });
}

}  // namespace fake
