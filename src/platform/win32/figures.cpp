// What a program uses: its memory as the system charges it and the CPU time
// of a job's processes. Read by the service's looks and its status, never on
// the launch path.
#include "platform/platform.h"

#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>
// psapi.h makes the name a macro for K32GetProcessMemoryInfo, which would
// rename the seam's function here and leave the core's call unresolved.
#undef GetProcessMemoryInfo

namespace {

// A 32-bit process reads another's counters in fields of 32 bits; a 64-bit
// program's figure past 4 GiB comes back as the field's largest value.
constexpr SIZE_T Capped = 0xFFFFFFFF;

// The 64-bit layout of the process's memory counters (ProcessVmCounters),
// as ntdll's 64-bit side gives it to a 32-bit caller on a 64-bit system.
struct VmCounters64 {
    ULONGLONG peakVirtualSize;
    ULONGLONG virtualSize;
    ULONG pageFaultCount;
    ULONG padding;
    ULONGLONG peakWorkingSetSize;
    ULONGLONG workingSetSize;
    ULONGLONG quotaPeakPagedPoolUsage;
    ULONGLONG quotaPagedPoolUsage;
    ULONGLONG quotaPeakNonPagedPoolUsage;
    ULONGLONG quotaNonPagedPoolUsage;
    ULONGLONG pagefileUsage;
    ULONGLONG peakPagefileUsage;
};

using Query64Function = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONGLONG, PULONGLONG);
constexpr ULONG ProcessVmCounters = 3;

// The 64-bit figures where this system has the query (a 32-bit process on
// 64-bit Windows), else false.
bool Read64(HANDLE process, os::MemoryFigures* figures) {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    auto query = ntdll == nullptr ? nullptr
                                  : reinterpret_cast<Query64Function>(reinterpret_cast<void (*)()>(
                                        ::GetProcAddress(ntdll, "NtWow64QueryInformationProcess64")));
    if (query == nullptr) return false;
    VmCounters64 counters{};
    if (query(process, ProcessVmCounters, &counters, sizeof counters, nullptr) < 0) return false;
    figures->pagefileUsage = counters.pagefileUsage;
    figures->workingSetSize = counters.workingSetSize;
    return true;
}

}  // namespace

namespace os {

int GetProcessMemoryInfo(Handle process, MemoryFigures* figures) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    figures->pagefileUsage = counters.PagefileUsage;
    figures->workingSetSize = counters.WorkingSetSize;
    figures->capped = false;
    if (counters.PagefileUsage == Capped || counters.WorkingSetSize == Capped)
        figures->capped = !Read64(process, figures);
    return 1;
}

int QueryJobProcessIds(Handle job, std::vector<uint32_t>* processIds) {
    // Room for the slots' usual few processes first; a job with more says
    // how many it has, and the list is asked for again with room for them.
    std::vector<ULONG_PTR> room(2 + 64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(room.data());
        list->NumberOfAssignedProcesses = static_cast<DWORD>(room.size() - 2);
        list->NumberOfProcessIdsInList = 0;
        BOOL done = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                static_cast<DWORD>(room.size() * sizeof(ULONG_PTR)), nullptr);
        if (!done && ::GetLastError() != ERROR_MORE_DATA) return 0;
        if (done && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
            processIds->clear();
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
                processIds->push_back(static_cast<uint32_t>(list->ProcessIdList[i]));
            return 1;
        }
        room.resize(2 + list->NumberOfAssignedProcesses + 64);
    }
    ::SetLastError(ERROR_MORE_DATA);
    return 0;
}

int QueryJobCpuTime(Handle job, uint64_t* cpuTime) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr))
        return 0;
    *cpuTime = static_cast<uint64_t>(accounting.TotalUserTime.QuadPart) +
               static_cast<uint64_t>(accounting.TotalKernelTime.QuadPart);
    return 1;
}

}  // namespace os
