#include "supervisor/publishing/program_figures.h"

#include "log/logged_close.h"


namespace {

constexpr uint32_t ReadAccess = os::PROCESS_QUERY_LIMITED_INFORMATION | os::PROCESS_VM_READ;

// Adds one process's memory; a process of the job that is gone by the time
// it is opened adds nothing.
void AddProcess(uint32_t pid, ProgramFigures* figures, bool withCpu) {
    os::Handle process = os::OpenProcess(ReadAccess, 0, pid);
    if (process == nullptr) return;
    os::MemoryFigures memory{};
    if (os::GetProcessMemoryInfo(process, &memory)) {
        figures->memoryBytes += memory.pagefileUsage;
        figures->capped = figures->capped || memory.capped;
    }
    uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    if (withCpu && os::GetProcessTimes(process, &creation, &exit, &kernel, &user)) figures->cpuTime += kernel + user;
    CloseHandleLogged(process);
}

}  // namespace

bool ReadProgramFigures(os::Handle process, os::Handle job, ProgramFigures* figures, bool withCpu) {
    *figures = ProgramFigures{};
    std::vector<uint32_t> pids;
    if (job != nullptr && os::QueryJobProcessIds(job, &pids) && !pids.empty()) {
        for (uint32_t pid : pids) AddProcess(pid, figures, false);
        uint64_t cpu = 0;
        if (withCpu && os::QueryJobCpuTime(job, &cpu)) figures->cpuTime = cpu, figures->cpuKnown = true;
        return true;
    }
    os::MemoryFigures memory{};
    if (!os::GetProcessMemoryInfo(process, &memory)) return false;
    figures->memoryBytes = memory.pagefileUsage;
    figures->capped = memory.capped;
    uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    if (withCpu && os::GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
        figures->cpuTime = kernel + user;
        figures->cpuKnown = true;
    }
    return true;
}

bool ReadProgramTreeFigures(uint32_t pid, uint64_t creation, const std::vector<os::RunningProcess>& running,
                            ProgramFigures* figures) {
    *figures = ProgramFigures{};
    const os::RunningProcess* program = nullptr;
    for (const os::RunningProcess& candidate : running)
        if (candidate.processId == pid && (creation == 0 || candidate.creationTime == creation)) program = &candidate;
    if (program == nullptr) return false;
    // Descendants in generations: a process whose parent is in the tree and
    // that was created after it (a reused id of an older parent is not).
    std::vector<const os::RunningProcess*> tree{program};
    for (size_t next = 0; next < tree.size() && tree.size() <= running.size(); ++next)
        for (const os::RunningProcess& candidate : running)
            if (candidate.parentProcessId == tree[next]->processId && &candidate != program &&
                candidate.creationTime >= tree[next]->creationTime)
                tree.push_back(&candidate);
    for (const os::RunningProcess* process : tree) {
        figures->memoryBytes += process->pagefileUsage;
        figures->cpuTime += process->cpuTime;
        figures->capped = figures->capped || process->capped;
    }
    figures->cpuKnown = true;
    return true;
}
