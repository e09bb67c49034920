// The double's job objects and the processes that launched programs start
// themselves. A job holds the processes assigned to it and every child they
// start inside it; its end ends them, but for stuck ones.
#include <cstdio>

#include "platform/double/double_state.h"

using namespace fake::detail;

// Stands apart from the two normal results of ResumeThread below, which are 0 and 1.
static constexpr uint32_t ResumeFailed = 0xFFFFFFFF;

// Begins a call on a job handle: records "call job N arguments"; null when
// the call fails (scripted, or not an open job handle, which is a fault).
static HandleInfo* JobCall(State& s, os::Handle job, const char* call, const std::string& arguments) {
    // The handle is looked up before the call is recorded, because the record wants its label. The
    // scripted failure is tested before the null one, so a test that scripts this call to fail
    // gets that failure even with a bad handle.
    HandleInfo* info = UseHandle(s, job, HandleKind::Job, call);
    Record(s, "%s %s%s", call, info ? info->label.c_str() : "unknown", arguments.c_str());
    if (ScriptedToFail(s, call)) return nullptr;
    if (info == nullptr) FailWith(s, os::ERROR_INVALID_HANDLE);
    return info;
}

// A process being terminated still counts here, unlike in QueryInformationJobObject, which takes
// running ones alone.
static bool Active(const fake::Process& process, os::Handle job) {
    return process.job == job && process.state != fake::ProcessState::Ended;
}

namespace fake::detail {

// Takes no lock itself and works on the state passed in, so it has to be called with s.mutex held;
// a std::mutex cannot be locked twice by one thread.
void JobClosed(State& s, os::Handle job) {
    // Indexing gives 0 for a handle with no entry, which reads as a job without the kill flag, so
    // its processes live on.
    if ((s.jobLimits[job] & os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) == 0) return;
    // A process already being terminated keeps the exit code that termination gave it, say 7; one
    // still running ends with 0. Stuck ones are passed over and stay in the list as they were.
    for (fake::Process& process : s.processes)
        if (Active(process, job) && !process.stuck)
            EndLocked(s, process, process.state == fake::ProcessState::Terminating ? process.exitCode : 0);
}

}  // namespace fake::detail

namespace os {

// Returns the suspend count from before the call, which here is 0 or 1 since a process is either
// suspended or not. The thread handle leads to its process by pid, and a second resume returns 0
// and changes nothing.
uint32_t ResumeThread(Handle thread) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, thread, HandleKind::Thread, "ResumeThread");
    fake::Process* target = info ? ProcessWithPid(s, info->pid) : nullptr;
    // Recorded before the checks, so a failed call shows up too, with tid=0 when no process was
    // found.
    Record(s, "ResumeThread tid=%u", target ? target->tid : 0u);
    if (ScriptedToFail(s, "ResumeThread")) return ResumeFailed;
    if (target == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return ResumeFailed;
    }
    uint32_t before = target->suspended ? 1 : 0;
    target->suspended = false;
    return before;
}

Handle CreateJobObjectA() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateJobObjectA");
    if (ScriptedToFail(s, "CreateJobObjectA")) return nullptr;
    Handle job = OpenHandle(s, HandleKind::Job, "job " + std::to_string(++s.lastJob));
    // The zero entry lets JobLimits tell a job without limits, which gives 0, from a handle that
    // was never a job, which gives nothing.
    s.jobLimits[job] = 0;
    return job;
}

// Replaces the job's flags as a whole rather than adding to them, so a caller has to pass each
// flag it wants to keep. Nothing is stored unless JobCall accepts the handle.
int SetInformationJobObject(Handle job, uint32_t limitFlags, uint32_t jobMemoryLimit) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The longest text, with eight hex digits and a ten-digit memory limit, takes 37 bytes with
    // its ending null.
    char limits[64];
    if ((limitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
        std::snprintf(limits, sizeof limits, " limits=0x%x memory=%u", limitFlags, jobMemoryLimit);
    else
        std::snprintf(limits, sizeof limits, " limits=0x%x", limitFlags);
    if (JobCall(s, job, "SetInformationJobObject", limits) == nullptr) return 0;
    s.jobLimits[job] = limitFlags;
    // Without the memory flag the old limit must go, or CommitMemory would go on enforcing it: it
    // looks at this map and not at the flags.
    if ((limitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
        s.jobMemoryLimits[job] = jobMemoryLimit;
    else
        s.jobMemoryLimits.erase(job);
    Succeeded();
    return 1;
}

// Ties a job to a port so that CommitMemory can report a broken memory limit there. The key is
// handed back unchanged in each such packet.
int AssociateJobCompletionPort(Handle job, Handle port, uintptr_t key) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (JobCall(s, job, "AssociateJobCompletionPort", " key=" + std::to_string(key)) == nullptr) return 0;
    if (UseHandle(s, port, HandleKind::Port, "AssociateJobCompletionPort") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // Windows takes one association per job.
    if (s.jobPorts.count(job) != 0) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The port is kept as a handle and looked up again when a packet is due, as it may be closed
    // in between.
    s.jobPorts[job] = State::JobPort{port, key};
    Succeeded();
    return 1;
}

// The process handle is resolved before JobCall so that its pid can go into the record; an unknown
// one is recorded as pid=0 and refused afterwards.
int AssignProcessToJobObject(Handle job, Handle process) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* processInfo = UseHandle(s, process, HandleKind::Process, "AssignProcessToJobObject");
    fake::Process* target = processInfo ? ProcessWithPid(s, processInfo->pid) : nullptr;
    if (JobCall(s, job, "AssignProcessToJobObject", " pid=" + std::to_string(target ? target->pid : 0u)) == nullptr)
        return 0;
    if (target == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // The fault is noted but the call goes on: the process then belongs to the newer job and no
    // longer counts in the first.
    if (target->job != nullptr) AddFault(s, "pid %u assigned to a second job", target->pid);
    target->job = job;
    return 1;
}

// Children end at once, launches move to Terminating and keep the code for whoever waits, and
// stuck processes are left as they are.
int TerminateJobObject(Handle job, uint32_t exitCode) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (JobCall(s, job, "TerminateJobObject", " code=" + std::to_string(exitCode)) == nullptr) return 0;
    for (fake::Process& process : s.processes) {
        if (!Active(process, job) || process.stuck) continue;
        // A launch ends as its own termination does: once someone waits for it.
        if (process.parentPid == 0) {
            // A launch already terminating keeps its first exit code; a later call must not
            // overwrite it.
            if (process.state == fake::ProcessState::Running) {
                process.state = fake::ProcessState::Terminating;
                process.exitCode = exitCode;
            }
        } else {
            EndLocked(s, process, exitCode);
        }
    }
    // Wakes the threads waiting on the state, so that they look at the processes again.
    s.changed.notify_all();
    return 1;
}

int QueryInformationJobObject(Handle job, uint32_t* activeProcesses) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (JobCall(s, job, "QueryInformationJobObject", "") == nullptr) return 0;
    // A termination of the job counts its processes out at once, as measured
    // under Wine, though a launch's own end is seen only by a wait for it.
    uint32_t active = 0;
    // Each comparison adds 0 or 1. With one launch and one stuck child the count is 2; after
    // TerminateJobObject the launch is Terminating and the child still Running, so it is 1.
    for (const fake::Process& process : s.processes)
        active += process.job == job && process.state == fake::ProcessState::Running;
    *activeProcesses = active;
    return 1;
}

}  // namespace os

namespace fake {

// Adds a running child as if the parent had started it. When no process has parentPid, the child
// gets no job, the system's processors, normal priority and no output pipe.
uint32_t SpawnChild(uint32_t parentPid, const ChildSetup& setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* parent = ProcessWithPid(s, parentPid);
    Process child{};
    // Pids go up by 4 and the tid lies between: after a last pid of 1000 the child gets pid 1004
    // and tid 1006.
    child.pid = s.lastPid += 4;
    child.tid = child.pid + 2;
    child.call = "child";
    child.commandLine = "child " + std::to_string(child.pid) + " of " + std::to_string(parentPid);
    child.state = ProcessState::Running;
    child.exitCode = os::STILL_ACTIVE;
    child.createdAt = s.clock;
    child.job = parent != nullptr && !setup.outsideJob ? parent->job : nullptr;
    // Windows: a child keeps its parent's processors, and its class only when it is below normal.
    child.affinity = parent != nullptr ? parent->affinity : s.systemAffinity;
    // An idle parent gives an idle child, while a parent of high priority gives a normal one.
    child.priorityClass = parent != nullptr && (parent->priorityClass == os::IDLE_PRIORITY_CLASS ||
                                                parent->priorityClass == os::BELOW_NORMAL_PRIORITY_CLASS)
                              ? parent->priorityClass
                              : os::NORMAL_PRIORITY_CLASS;
    // A parentPid other than 0 is what makes TerminateJobObject treat this process as a child and
    // not as a launch.
    child.parentPid = parentPid;
    child.stuck = setup.stuck;
    // Its standard handles are its parent's: it holds the parent's output pipe.
    if (parent != nullptr) child.outputFile = parent->outputFile;
    // A pipe reaches its end for the reader when its last writer is gone, so the child has to be
    // counted as one more. Pipe 0 stands for none.
    if (parent != nullptr && parent->outputPipe != 0) {
        child.outputPipe = parent->outputPipe;
        ++s.pipes[child.outputPipe].writers;
    }
    s.processes.push_back(child);
    return child.pid;
}

// Gives nothing for a job without a memory limit and for an unknown handle alike.
std::optional<uint32_t> JobMemoryLimit(os::Handle job) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.jobMemoryLimits.find(job);
    return found != s.jobMemoryLimits.end() ? std::optional<uint32_t>(found->second) : std::nullopt;
}

// Plays a process asking for memory. The limit is for the job as a whole, so the commitments of
// its processes not yet ended are added up, this one's included; a refusal leaves committed
// unchanged.
bool CommitMemory(uint32_t pid, uint64_t bytes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    if (process == nullptr) return false;
    // A process outside a job gets the end iterator, the same as a job without a limit, and so
    // commits freely.
    auto limit = process->job != nullptr ? s.jobMemoryLimits.find(process->job) : s.jobMemoryLimits.end();
    if (limit != s.jobMemoryLimits.end()) {
        uint64_t held = 0;
        for (const Process& other : s.processes)
            if (Active(other, process->job)) held += other.committed;
        // Reaching the limit is allowed, passing it is not: with a limit of 100 and 60 held, 40
        // more succeed and 41 fail.
        if (held + bytes > limit->second) {
            auto port = s.jobPorts.find(process->job);
            if (port != s.jobPorts.end()) {
                auto handle = s.handles.find(port->second.port);
                // A port closed since takes no more packets.
                if (handle != s.handles.end() && handle->second.open) {
                    // As on Windows, the overlapped pointer of this message carries the pid and
                    // must not be followed as a pointer.
                    handle->second.packets.push_back(Packet{os::JOB_OBJECT_MSG_JOB_MEMORY_LIMIT, port->second.key,
                                                            reinterpret_cast<os::Overlapped*>(uintptr_t{pid}), 0});
                    s.changed.notify_all();
                }
            }
            return false;
        }
    }
    process->committed += bytes;
    return true;
}

// Processes that exist already keep their own affinity; SpawnChild reads this mask just for a
// child whose parent is not found.
void SetProcessors(uint32_t systemMask) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.systemAffinity = systemMask;
}

// Gives 0 for a job created without limits, and nothing for a handle that has no entry.
std::optional<uint32_t> JobLimits(os::Handle job) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.jobLimits.find(job);
    return found != s.jobLimits.end() ? std::optional<uint32_t>(found->second) : std::nullopt;
}

}  // namespace fake
