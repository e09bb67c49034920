// The double's processes, logon and desktops. A launch creates a fake process
// that runs until a test ends it, it obeys a quit request it was scripted to
// obey, or it is terminated; termination completes when someone waits for it,
// as termination on Windows is asynchronous.
#include <cstring>
#include <thread>

#include "platform/double/double_state.h"

using namespace fake::detail;

static constexpr uint32_t ERROR_INVALID_THREAD_ID = 1444;
static constexpr uint32_t REALTIME_PRIORITY_CLASS = 0x100;
// Picks the class out of a launch's creation flags and tells SetPriorityClass which bits are
// valid.
static constexpr uint32_t PriorityClasses = os::IDLE_PRIORITY_CLASS | os::BELOW_NORMAL_PRIORITY_CLASS |
                                            os::NORMAL_PRIORITY_CLASS | os::ABOVE_NORMAL_PRIORITY_CLASS |
                                            os::HIGH_PRIORITY_CLASS | REALTIME_PRIORITY_CLASS;

// Keeps a text that was not given apart from an empty one in the record.
static std::string Optional(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// Set on the thread that carries out a run of the core's own executable.
static thread_local bool OwnRun = false;


namespace fake::detail {

bool InOwnExecutableRun() { return OwnRun; }

// Calls made inside a run of the own executable act on that run's console, while other threads
// keep seeing the service's. Code that reads or changes console state for its caller has to come
// through here.
ConsoleState& CallerConsole(State& s) { return OwnRun ? s.ownRunConsole : s.console; }

// Caller holds the lock. The earlier state is kept aside so that the pipe loses this writer once,
// even if the process is ended again; the exit code and end time take the newest values.
void EndLocked(State& s, fake::Process& process, uint32_t exitCode) {
    bool wasEnded = process.state == fake::ProcessState::Ended;
    process.state = fake::ProcessState::Ended;
    // With the output held the writer stays counted, and HoldOutput takes it off when the test
    // lets go.
    if (!wasEnded && process.outputPipe != 0 && !process.outputHeld) OutputWriterGone(s, process.outputPipe);
    process.exitCode = exitCode;
    process.endedAt = s.clock;
    s.changed.notify_all();
}

}  // namespace fake::detail

// The texts of an environment block; its length, last null included, in *length.
static std::vector<std::string> EnvironmentOf(const char* block, size_t* length = nullptr) {
    std::vector<std::string> variables;
    const char* at = block;
    // Each text ends with a null and an empty text closes the block: "A=1", null, "B=2", null,
    // null gives two variables and a length of 9.
    for (; *at != '\0'; at += std::strlen(at) + 1) variables.emplace_back(at);
    if (length != nullptr) *length = static_cast<size_t>(at - block) + 1;
    return variables;
}

// Both launch calls, after the call was counted and not scripted to fail.
static int Launch(State& s, const char* call, const std::string& user, const char* applicationName,
                  char* commandLine, int inheritHandles, uint32_t creationFlags, const char* environment,
                  const char* currentDirectory, os::StartupInfo* startupInfo,
                  os::ProcessInformation* processInformation) {
    // A fault alone does not stop the launch; only the branches that return 0 do.
    if (applicationName != nullptr) AddFault(s, "%s with an application name", call);
    if (commandLine == nullptr || startupInfo == nullptr || processInformation == nullptr) {
        AddFault(s, "%s without a command line, start-up record or process record", call);
        FailWith(s, os::ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (s.console.attached != 0)
        AddFault(s, "%s of '%s' while attached to the console of pid %u", call, commandLine, s.console.attached);
    if (s.console.ignoresCtrlC)
        AddFault(s, "%s of '%s' after the null routine, whose ignore flag it inherits", call, commandLine);
    // A process that is being terminated but was not waited for still counts as running here, so a
    // relaunch needs the wait on the old program first.
    for (const fake::Process& other : s.processes)
        if (other.commandLine == commandLine && other.state != fake::ProcessState::Ended)
            AddFault(s, "%s of '%s' while its launch as pid %u still runs", call, commandLine, other.pid);

    fake::Process process{};
    // Pids go up in steps of 4 and the thread id lies between two of them: pid 1004 gets tid 1006
    // and the next pid is 1008, so the two kinds never coincide. A launch refused further down
    // still uses up its pid.
    process.pid = s.lastPid += 4;
    process.tid = process.pid + 2;
    process.call = call;
    process.commandLine = commandLine;
    if (currentDirectory) process.directory = currentDirectory;
    if (environment) process.environment = EnvironmentOf(environment);
    if (startupInfo->lpDesktop) process.desktop = startupInfo->lpDesktop;
    process.startup = *startupInfo;
    process.inheritHandles = inheritHandles;
    process.creationFlags = creationFlags;
    if (creationFlags & os::EXTENDED_STARTUPINFO_PRESENT) {
        auto* extended = reinterpret_cast<os::StartupInfoEx*>(startupInfo);
        // The size is checked before the attribute list is read, because a caller with a plain
        // start-up record has no such field and the read would go past its end.
        HandleInfo* list = startupInfo->cb == sizeof(os::StartupInfoEx)
                               ? UseHandle(s, extended->lpAttributeList, HandleKind::AttributeList, call)
                               : nullptr;
        if (list == nullptr) {
            AddFault(s, "%s of an extended start-up record without its size or attribute list", call);
            FailWith(s, os::ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Has to be set before GiveOutputLocked, which checks the standard handles against this
        // list.
        process.handleList = list->inherited;
    }
    // Comes before the handles are opened and the process is listed, so a refused launch leaves
    // neither behind.
    if ((startupInfo->dwFlags & os::STARTF_USESTDHANDLES) != 0 && !GiveOutputLocked(s, process, call)) {
        FailWith(s, os::ERROR_INVALID_PARAMETER);
        return 0;
    }
    process.user = user;
    process.state = fake::ProcessState::Running;
    process.exitCode = os::STILL_ACTIVE;
    process.createdAt = s.clock;
    process.suspended = (creationFlags & os::CREATE_SUSPENDED) != 0;
    // Windows takes the class given at the creation (Wine ignores it).
    uint32_t givenClass = creationFlags & PriorityClasses;
    // Without a class among the flags the program gets the normal one; the service's own class
    // plays no part.
    process.priorityClass = givenClass != 0 ? givenClass : os::NORMAL_PRIORITY_CLASS;
    process.affinity = s.systemAffinity;
    process.process = OpenHandle(s, HandleKind::Process, "process " + std::to_string(process.pid), process.pid);
    process.thread = OpenHandle(s, HandleKind::Thread, "thread " + std::to_string(process.tid), process.pid);
    *processInformation = os::ProcessInformation{process.process, process.thread, process.pid, process.tid};
    // The list gets a copy, so the fields must be complete by now: later changes to the local
    // record would be lost. Other calls find the process in the list by pid or tid.
    s.processes.push_back(process);
    ++s.launches;
    s.changed.notify_all();
    return 1;
}

// The block is to be wiped as soon as the launch returns, before its thread
// does anything else, as a logon's password is.
static void RecordLaunch(State& s, const char* call, const std::string& token, char* commandLine,
                         int inheritHandles, uint32_t creationFlags, const char* environment,
                         const char* currentDirectory, const os::StartupInfo* startupInfo) {
    // Recording comes before Launch checks its arguments, so the start-up record, command line and
    // environment may each be null here.
    std::optional<std::string> desktop;
    if (startupInfo && startupInfo->lpDesktop) desktop = startupInfo->lpDesktop;
    size_t length = 0;
    // Only the number of variables is recorded, never their texts; the same pass yields the
    // block's length in bytes.
    std::string variables =
        environment ? " env=" + std::to_string(EnvironmentOf(environment, &length).size()) : "";
    // The labels need care when matching records: priority= shows the creation flags, while flags=
    // shows those of the start-up record.
    Record(s, "%s %scmd=%s dir=%s desktop=%s show=%u flags=0x%x inherit=%d priority=0x%x%s", call,
           token.c_str(), Text(commandLine).c_str(), Text(currentDirectory).c_str(),
           Optional(desktop).c_str(), startupInfo ? startupInfo->wShowWindow : 0u,
           startupInfo ? startupInfo->dwFlags : 0u, inheritHandles, creationFlags, variables.c_str());
    if (environment != nullptr) {
        // Keeps the caller's pointer and not a copy, since what matters is whether that very
        // memory gets wiped. The thread is noted because the wiping is due before its next action.
        s.unwipedEnvironment = environment;
        s.unwipedEnvironmentLength = length;
        s.unwipedEnvironmentBy = std::this_thread::get_id();
    }
}

// Begins a call on a process handle: records "call pid=N arguments" and
// gives the handle's process, or null when the call fails (scripted, or a
// handle that is not an open process handle, which is also a fault).
static fake::Process* ProcessCall(State& s, os::Handle handle, const char* call, const std::string& arguments) {
    // The handle is resolved before the call is recorded so that the record can name the pid; an
    // unusable handle is recorded as pid=0. A scripted failure then wins over the error for a bad
    // handle.
    HandleInfo* info = UseHandle(s, handle, HandleKind::Process, call);
    fake::Process* target = info ? ProcessWithPid(s, info->pid) : nullptr;
    Record(s, "%s pid=%u%s", call, target ? target->pid : 0u, arguments.c_str());
    if (ScriptedToFail(s, call)) return nullptr;
    if (target == nullptr) FailWith(s, os::ERROR_INVALID_HANDLE);
    return target;
}

namespace fake::detail {

// A program never ends by time alone in the double: a wait for one that runs
// lasts its whole timeout, unless a test ends the program meanwhile.
uint32_t WaitForProcess(State& s, std::unique_lock<std::mutex>& lock, HandleInfo& info,
                        uint32_t milliseconds) {
    fake::Process* target = ProcessWithPid(s, info.pid);
    Record(s, "WaitForSingleObject pid=%u ms=%u", target ? target->pid : 0u, milliseconds);
    if (ScriptedToFail(s, "WaitForSingleObject")) return os::WAIT_FAILED;
    if (target == nullptr) {
        FailWith(s, os::ERROR_INVALID_HANDLE);
        return os::WAIT_FAILED;
    }
    // Termination completes here: a process that TerminateProcess only marked becomes Ended, with
    // the exit code given then.
    if (target->state == fake::ProcessState::Terminating) EndLocked(s, *target, target->exitCode);
    // Such a wait could hang the test, so it is refused with a fault. An endless wait that gets
    // past this point is on an ended process and returns at once.
    if (milliseconds == os::INFINITE && target->state == fake::ProcessState::Running) {
        AddFault(s, "WaitForSingleObject for ever on running pid %u", target->pid);
        FailWith(s, os::ERROR_INVALID_PARAMETER);
        return os::WAIT_FAILED;
    }
    // The wait releases the lock, and a launch meanwhile may grow the process list and move its
    // elements. The pid is kept and looked up again, since the pointer may no longer be valid.
    uint32_t pid = target->pid;
    // A program on its way out after a quit ends when its time comes, which
    // the wait's deadline brings forward to.
    auto leaving = [&](fake::Process* process) {
        return process != nullptr && process->state == fake::ProcessState::Running && process->leavesAt != 0;
    };
    uint64_t deadline = s.clock + milliseconds;
    // With the clock at 1000 and a timeout of 5000 the deadline is 6000; a program leaving at 1200
    // pulls it forward to 1200, so the wait ends with the program.
    if (leaving(target) && target->leavesAt < deadline) deadline = target->leavesAt;
    bool ended = BlockUntil(s, lock, deadline, [&] {
        fake::Process* process = ProcessWithPid(s, pid);
        // The waiter itself ends a program whose time has come, inside the condition, since a
        // delayed quit has nothing else here to carry it out.
        if (leaving(process) && process->leavesAt <= s.clock) EndLocked(s, *process, process->quitExitCode);
        return process == nullptr || process->state != fake::ProcessState::Running;
    });
    // Another thread may have called TerminateProcess during the wait. That satisfies the
    // condition above but leaves the process Terminating, so the end is completed here.
    if (fake::Process* process = ProcessWithPid(s, pid); process && process->state == fake::ProcessState::Terminating)
        EndLocked(s, *process, process->exitCode);
    Succeeded();
    return ended ? os::WAIT_OBJECT_0 : os::WAIT_TIMEOUT;
}

}  // namespace fake::detail

// The words of a command line after its program, split at spaces.
static std::vector<std::string> WordsAfter(const std::string& line, size_t from) {
    std::vector<std::string> words;
    for (size_t at = from; at < line.size();) {
        // Runs of spaces yield no empty words, and quotes have no special meaning: a quoted
        // argument with a space in it comes out as two words.
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A launch of the core's own executable runs it (fake::RunOwnExecutable).
static void RunIfOwnExecutable(State& s, std::unique_lock<std::mutex>& lock, const std::string& commandLine,
                               uint32_t creationFlags, uint32_t pid) {
    // The line must begin with the module's path in quotes, compared in folded form; a path
    // without quotes is not recognised and stays an ordinary fake program.
    std::string quoted = "\"" + s.modulePath + "\"";
    if (!s.ownExecutable || s.modulePath.empty() || Folded(commandLine.substr(0, quoted.size())) != Folded(quoted))
        return;
    // The first test catches a run that launches itself on its own thread, the second a launch
    // from another thread. The new process stays listed as running, but its code is not executed.
    if (OwnRun || s.ownRunUnderWay) {
        AddFault(s, "the core's own executable launched while a run of it is under way, which the double models one at a time");
        return;
    }
    s.ownRunUnderWay = true;
    // A copy, because a test may replace the entry through RunOwnExecutable while the lock is
    // released.
    fake::OwnExecutable entry = s.ownExecutable;
    s.ownRunConsole = ConsoleState{};
    // Unless it was launched detached, the run starts out attached to the console of its own pid.
    // The launcher's console state is not touched.
    if ((creationFlags & os::DETACHED_PROCESS) == 0) s.ownRunConsole.attached = pid;
    // The entry may call platform functions that take this same mutex, which is not recursive, so
    // calling it with the lock held would hang.
    lock.unlock();
    OwnRun = true;
    // Runs on the launching thread, so CreateProcessA does not return until the run is over.
    std::optional<uint32_t> exitCode = entry(WordsAfter(commandLine, quoted.size()));
    OwnRun = false;
    lock.lock();
    s.ownRunConsole = ConsoleState{};
    s.ownRunUnderWay = false;
    // Without an exit code the process goes on running until a test or a call ends it.
    if (!exitCode) return;
    // Looked up afresh, since the list may have moved during the run. A process that was ended or
    // terminated meanwhile keeps that outcome.
    if (fake::Process* process = ProcessWithPid(s, pid); process != nullptr && process->state == fake::ProcessState::Running)
        EndLocked(s, *process, *exitCode);
}

// INFINITE has to become Never, because added to the clock it would be an ordinary deadline that
// can pass.
static uint64_t DeadlineOf(State& s, uint32_t milliseconds) {
    return milliseconds == os::INFINITE ? Never : s.clock + milliseconds;
}

namespace os {

int GetOwnEnvironment(std::vector<std::string>* variables) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetOwnEnvironment");
    // The list is emptied before the scripted failure, so a failed call never leaves old variables
    // in it.
    variables->clear();
    if (ScriptedToFail(s, "GetOwnEnvironment")) return 0;
    *variables = s.ownEnvironment;
    Succeeded();
    return 1;
}

int CreateProcessA(const char* applicationName, char* commandLine, int inheritHandles,
                   uint32_t creationFlags, const char* environment, const char* currentDirectory,
                   StartupInfo* startupInfo, ProcessInformation* processInformation) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Recorded before the scripted failure is looked at, so a failed launch also leaves an
    // environment block to be wiped.
    RecordLaunch(s, "CreateProcessA", "", commandLine, inheritHandles, creationFlags, environment,
                 currentDirectory, startupInfo);
    if (ScriptedToFail(s, "CreateProcessA")) return 0;
    if (!Launch(s, "CreateProcessA", "", applicationName, commandLine, inheritHandles, creationFlags,
                environment, currentDirectory, startupInfo, processInformation))
        return 0;
    RunIfOwnExecutable(s, lock, commandLine, creationFlags, processInformation->dwProcessId);
    // Set last because a run of the own executable shares this thread and may have left a last
    // error of its own.
    Succeeded();
    return 1;
}

int LogonUserA(const char* userName, const char* domain, const char* password, uint32_t logonType,
               uint32_t logonProvider, Handle* token) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The record says only whether a password was null, empty or given; tests get its text through
    // Logons.
    Record(s, "LogonUserA user=%s domain=%s password=%s type=%u provider=%u", Text(userName).c_str(),
           Text(domain).c_str(), password == nullptr ? "(null)" : (*password ? "given" : "empty"), logonType,
           logonProvider);
    // Noted before the scripted failure, so the caller has to wipe the password after a failed
    // logon too. The pointer refers to the caller's own memory.
    s.unwipedPassword = password;
    s.unwipedLength = password != nullptr ? std::strlen(password) : 0;
    s.unwipedBy = std::this_thread::get_id();
    if (ScriptedToFail(s, "LogonUserA")) return 0;
    s.logons.push_back(fake::Logon{Text(userName), Text(domain), Text(password), logonType, logonProvider});
    *token = OpenHandle(s, HandleKind::Token, "token " + Text(userName));
    return 1;
}

int CreateProcessAsUserA(Handle token, const char* applicationName, char* commandLine,
                         int inheritHandles, uint32_t creationFlags, const char* environment,
                         const char* currentDirectory, StartupInfo* startupInfo,
                         ProcessInformation* processInformation) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.handles.find(token);
    // Taken before the handle is checked, so that the record can name even a token that was
    // already closed.
    std::string label = found != s.handles.end() ? found->second.label : "token unknown";
    RecordLaunch(s, "CreateProcessAsUserA", label + " ", commandLine, inheritHandles, creationFlags,
                 environment, currentDirectory, startupInfo);
    if (ScriptedToFail(s, "CreateProcessAsUserA")) return 0;
    if (UseHandle(s, token, HandleKind::Token, "CreateProcessAsUserA") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // The user is recovered from the label LogonUserA gave the token: "token worker" gives
    // "worker". Changing that label's form breaks this and ImpersonateLoggedOnUser.
    std::string user = label.substr(std::strlen("token "));
    // Launches as another user do not go through RunIfOwnExecutable, so the own executable stays a
    // plain fake process here.
    return Launch(s, "CreateProcessAsUserA", user, applicationName, commandLine, inheritHandles,
                  creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

int ImpersonateLoggedOnUser(Handle token) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.handles.find(token);
    std::string label = found != s.handles.end() ? found->second.label : "token unknown";
    Record(s, "ImpersonateLoggedOnUser %s", label.c_str());
    if (ScriptedToFail(s, "ImpersonateLoggedOnUser")) return 0;
    if (UseHandle(s, token, HandleKind::Token, "ImpersonateLoggedOnUser") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // OpenOutputFile judges write access by this entry until the same thread reverts. A second
    // impersonation on the thread replaces the first.
    s.impersonating[std::this_thread::get_id()] = label.substr(std::strlen("token "));
    Succeeded();
    return 1;
}

int RevertToSelf() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "RevertToSelf");
    // A scripted failure leaves the thread impersonating, so later opens on it are still judged as
    // the user.
    if (ScriptedToFail(s, "RevertToSelf")) return 0;
    s.impersonating.erase(std::this_thread::get_id());
    Succeeded();
    return 1;
}

Handle GetThreadDesktop(uint32_t threadId) {
    uint32_t caller = GetCurrentThreadId();
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetThreadDesktop");
    if (ScriptedToFail(s, "GetThreadDesktop")) return nullptr;
    // Only a fault: the desktop is returned all the same.
    if (threadId != caller) AddFault(s, "GetThreadDesktop of another thread than the caller");
    return s.desktop;
}

int GetUserObjectInformationA(Handle object, int index, void* buffer, uint32_t length,
                              uint32_t* lengthNeeded) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetUserObjectInformationA index=%d length=%u", index, length);
    if (ScriptedToFail(s, "GetUserObjectInformationA")) return 0;
    if (UseHandle(s, object, HandleKind::Desktop, "GetUserObjectInformationA") == nullptr ||
        index != UOI_NAME) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The size includes the closing null: a name of 7 characters needs 8 bytes. It is reported
    // before the length check, so a caller may ask with length 0 first and then allocate.
    uint32_t needed = static_cast<uint32_t>(s.desktopName.size() + 1);
    if (lengthNeeded) *lengthNeeded = needed;
    if (length < needed) {
        FailWith(s, 122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    std::memcpy(buffer, s.desktopName.c_str(), needed);
    return 1;
}

int PostThreadMessageA(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "PostThreadMessageA tid=%u msg=0x%x w=%ju l=%jd", threadId, message,
           static_cast<uintmax_t>(wParam), static_cast<intmax_t>(lParam));
    if (ScriptedToFail(s, "PostThreadMessageA")) return 0;
    for (fake::Process& process : s.processes) {
        if (process.tid != threadId || process.state != fake::ProcessState::Running) continue;
        // A suspended thread takes no message from its queue.
        if (message == WM_QUIT && process.leavesOnQuit && !process.suspended) {
            // A delay only sets the time of leaving, and WaitForProcess carries it out. A second
            // quit does not postpone it: posted at 1000 with a delay of 200 the program leaves at
            // 1200, even if asked again at 1100.
            if (process.quitDelay == 0)
                EndLocked(s, process, process.quitExitCode);
            else if (process.leavesAt == 0)
                process.leavesAt = s.clock + process.quitDelay;
        }
        // Posting succeeds even when the program ignores the message or is suspended, so success
        // does not mean that it will end.
        return 1;
    }
    FailWith(s, ERROR_INVALID_THREAD_ID);
    return 0;
}

int SetPriorityClass(Handle process, uint32_t priorityClass) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    char arguments[32];
    std::snprintf(arguments, sizeof arguments, " class=0x%x", priorityClass);
    fake::Process* target = ProcessCall(s, process, "SetPriorityClass", arguments);
    if (target == nullptr) return 0;
    // One class, and one of the platform's.
    if ((priorityClass & PriorityClasses) != priorityClass || (priorityClass & (priorityClass - 1)) != 0 ||
        priorityClass == 0) {
        // A value with one bit taken off by x & (x - 1) must leave 0. For two classes, 0x60 & 0x5f
        // leaves 0x40, so the call is refused and the old class stays.
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    target->priorityClass = priorityClass;
    Succeeded();
    return 1;
}

int SetProcessAffinityMask(Handle process, uint32_t mask) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    char arguments[32];
    std::snprintf(arguments, sizeof arguments, " mask=0x%x", mask);
    fake::Process* target = ProcessCall(s, process, "SetProcessAffinityMask", arguments);
    if (target == nullptr) return 0;
    // Windows refuses a mask with a processor the machine lacks, or none.
    if (mask == 0 || (mask & ~s.systemAffinity) != 0) {
        // With a system mask of 0xf, 0x3 passes, while 0x10 has a bit outside it and ends here.
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    target->affinity = mask;
    Succeeded();
    return 1;
}

int GetOwnAffinityMasks(uint32_t* processMask, uint32_t* systemMask) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetOwnAffinityMasks");
    if (ScriptedToFail(s, "GetOwnAffinityMasks")) return 0;
    *processMask = s.systemAffinity;
    *systemMask = s.systemAffinity;
    Succeeded();
    return 1;
}

int TerminateProcess(Handle process, uint32_t exitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    fake::Process* target = ProcessCall(s, process, "TerminateProcess", " code=" + std::to_string(exitCode));
    if (target == nullptr) return 0;
    // Terminating twice fails, so the exit code of the first call stands.
    if (target->state != fake::ProcessState::Running) {
        FailWith(s, ERROR_ACCESS_DENIED);  // what Windows says of a process already ending
        return 0;
    }
    // Only marks the process. Until a wait completes the end, GetExitCodeProcess still says
    // STILL_ACTIVE and the program still counts as a writer of its output pipe.
    target->state = fake::ProcessState::Terminating;
    target->exitCode = exitCode;
    // The process is signalled from now on: waits for it on other threads end.
    s.changed.notify_all();
    return 1;
}

int GetExitCodeProcess(Handle process, uint32_t* exitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    fake::Process* target = ProcessCall(s, process, "GetExitCodeProcess", "");
    if (target == nullptr) return 0;
    *exitCode = target->state == fake::ProcessState::Ended ? target->exitCode : STILL_ACTIVE;
    return 1;
}

// The exit time stays 0 until the process has Ended. Kernel and user may be null, while creation
// and exit are written without a check.
int GetProcessTimes(Handle process, uint64_t* creation, uint64_t* exit, uint64_t* kernel,
                    uint64_t* user) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    fake::Process* target = ProcessCall(s, process, "GetProcessTimes", "");
    if (target == nullptr) return 0;
    *creation = FileTimeOf(target->createdAt);
    *exit = target->state == fake::ProcessState::Ended ? FileTimeOf(target->endedAt) : 0;
    // The modelled CPU time is all user time, as a program that computes.
    auto figures = s.figures.find(target->pid);
    if (kernel) *kernel = 0;
    if (user) *user = figures != s.figures.end() ? figures->second.cpuTime : 0;
    return 1;
}

int CloseHandle(Handle object) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A registered wait refers to the process handle, so the wait must be unregistered before the
    // handle is closed.
    for (const auto& [handle, wait] : s.waits)
        if (wait->process == object)
            AddFault(s, "CloseHandle of pid %u while a registered wait on it is live", wait->pid);
    auto found = s.handles.find(object);
    if (found != s.handles.end() && found->second.kind == HandleKind::Mutex && found->second.owned > 0)
        AddFault(s, "CloseHandle of %s while it is still owned", found->second.label.c_str());
    // Attribute lists are missing from these kinds, as they have their own call,
    // DeleteProcThreadAttributeList.
    int closed = CloseKnownHandle(s, object,
                                  {HandleKind::Process, HandleKind::Thread, HandleKind::Token, HandleKind::Event,
                                   HandleKind::OwnThread, HandleKind::Mutex, HandleKind::Job,
                                   HandleKind::PipeRead, HandleKind::PipeWrite, HandleKind::Port,
                                   HandleKind::File},
                                  "CloseHandle");
    // The record found before the closing is still good, since closing does not erase it. What
    // hangs on the handle follows only when the close succeeded, so closing twice does not drop a
    // pipe's writer twice.
    if (closed && found->second.kind == HandleKind::Job) JobClosed(s, object);
    if (closed && (found->second.kind == HandleKind::PipeRead || found->second.kind == HandleKind::PipeWrite))
        PipeEndClosed(s, found->second);
    return closed;
}

Handle CreateHandleListAttribute(const Handle* handles, uint32_t count) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateHandleListAttribute count=%u", count);
    if (ScriptedToFail(s, "CreateHandleListAttribute")) return nullptr;
    Handle list = OpenHandle(s, HandleKind::AttributeList, "attribute list");
    // The handles are copied, so the caller's array may go away. Launch hands this list to the
    // process it creates.
    s.handles[list].inherited.assign(handles, handles + count);
    return list;
}

void DeleteProcThreadAttributeList(Handle attributeList) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    CloseKnownHandle(s, attributeList, {HandleKind::AttributeList}, "DeleteProcThreadAttributeList");
}

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto found = s.handles.find(object);
    // Processes and mutexes have waits of their own, which do their own recording and scripted
    // failure, so these branches come before both are done here.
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
    // Noted before blocking, so a wait shows up with its timeout even while it is still going on.
    if (found->second.kind == HandleKind::Event) s.eventWaits.push_back(milliseconds);
    // The record stays put while the lock is released: handles are never erased.
    HandleInfo& info = found->second;
    bool signalled = BlockUntil(s, lock, DeadlineOf(s, milliseconds), [&] { return info.signalled; });
    if (!signalled) {
        Succeeded();
        return WAIT_TIMEOUT;
    }
    // An event that resets itself lets one waiter through: the flag is taken back here, and other
    // waiters find it unset and go on waiting. Threads and manual events stay signalled.
    if (info.kind == HandleKind::Event && !info.manualReset) info.signalled = false;
    Succeeded();
    return WAIT_OBJECT_0;
}

}  // namespace os

namespace fake {

std::vector<Process> Processes() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A copy made under the lock, so the caller may read it while other threads launch or end
    // programs; it does not follow later changes.
    return s.processes;
}

std::optional<Process> ProcessById(uint32_t pid) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    return process ? std::optional<Process>(*process) : std::nullopt;
}

void EndProcess(uint32_t pid, uint32_t exitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    // An ended program keeps its first exit code. One that is Terminating ends now, with the code
    // given here instead of the one from TerminateProcess.
    if (process == nullptr || process->state == ProcessState::Ended) return;
    EndLocked(s, *process, exitCode);
}

// Ends nothing by itself: it scripts how the program answers a later WM_QUIT, at once for a delay
// of 0. An unknown pid is ignored.
void LeaveOnQuit(uint32_t pid, uint32_t exitCode, uint32_t delayMilliseconds) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (Process* process = ProcessWithPid(s, pid)) {
        process->leavesOnQuit = true;
        process->quitExitCode = exitCode;
        process->quitDelay = delayMilliseconds;
    }
}

int LiveProcessCount() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    int live = 0;
    // A program that was terminated but not yet waited for still counts as live.
    for (const Process& process : s.processes) live += process.state != ProcessState::Ended;
    return live;
}

int LaunchCount() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counts launches that succeeded; those refused or scripted to fail are not in it.
    return s.launches;
}

void RunOwnExecutable(OwnExecutable entry) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ownExecutable = std::move(entry);
}

std::vector<Logon> Logons() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logons;
}

void SetDesktopName(const std::string& name) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.desktopName = name;
}

void SetOwnEnvironment(const std::vector<std::string>& variables) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ownEnvironment = variables;
}

}  // namespace fake
