// The double's model of what programs use: figures a test sets per process,
// read back as the system reports them, through a process handle or a job.
#include "platform/double/double_state.h"
#include "platform/double/fake.h"

namespace os {

using namespace fake::detail;

// The handle is resolved before the call is recorded so that the line can name the pid; an
// unusable handle is recorded as pid=0. On either failure path figures is left untouched.
int GetProcessMemoryInfo(Handle process, MemoryFigures* figures) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, process, HandleKind::Process, "GetProcessMemoryInfo");
    fake::Process* target = info ? ProcessWithPid(s, info->pid) : nullptr;
    Record(s, "GetProcessMemoryInfo pid=%u", target ? target->pid : 0u);
    // Tested ahead of the handle, so a scripted error wins over ERROR_INVALID_HANDLE when both
    // apply.
    if (ScriptedToFail(s, "GetProcessMemoryInfo")) return 0;
    if (target == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // An ended process holds no memory; its object still answers.
    auto found = s.figures.find(target->pid);
    // A Terminating process still reports its figures. One that never had SetFigures called for it
    // reads as zeros, and the call still succeeds.
    bool holds = found != s.figures.end() && target->state != fake::ProcessState::Ended;
    figures->pagefileUsage = holds ? found->second.pagefileUsage : 0;
    figures->workingSetSize = holds ? found->second.workingSetSize : 0;
    figures->capped = holds && found->second.capped;
    return 1;
}

int QueryJobProcessIds(Handle job, std::vector<uint32_t>* processIds) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, job, HandleKind::Job, "QueryJobProcessIds");
    Record(s, "QueryJobProcessIds");
    if (ScriptedToFail(s, "QueryJobProcessIds")) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // Cleared only once the call can no longer fail, so a failed query leaves the caller's list as
    // it was.
    processIds->clear();
    // Terminating processes are left out as well as ended ones, so the list can be empty while a
    // process of the job is still winding down.
    for (const fake::Process& process : s.processes)
        if (process.job == job && process.state == fake::ProcessState::Running) processIds->push_back(process.pid);
    return 1;
}

int QueryJobCpuTime(Handle job, uint64_t* cpuTime) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, job, HandleKind::Job, "QueryJobCpuTime");
    Record(s, "QueryJobCpuTime");
    if (ScriptedToFail(s, "QueryJobCpuTime")) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // The state is deliberately not tested: a running process with 300 and an ended one with 200
    // give 500.
    uint64_t total = 0;
    for (const fake::Process& process : s.processes) {
        auto found = s.figures.find(process.pid);
        if (process.job == job && found != s.figures.end()) total += found->second.cpuTime;
    }
    *cpuTime = total;
    return 1;
}

}  // namespace os

namespace fake {

using namespace fake::detail;

void SetFigures(uint32_t pid, const ProcessFigures& figures) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces the whole entry: setting only workingSetSize after a cpuTime of 500 puts cpuTime
    // back to 0, and the job's total drops by 500. The pid is not checked against the launched
    // processes.
    s.figures[pid] = State::Figures{figures.pagefileUsage, figures.workingSetSize, figures.cpuTime, figures.capped};
}

}  // namespace fake
