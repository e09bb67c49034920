// Job objects: a slot's program and everything it starts, held together so
// that they end together.
#include "platform/platform.h"

#include <windows.h>

namespace os {

// Returns the previous suspend count, so failure is 0xFFFFFFFF and not 0: a thread created
// suspended gives 1.
uint32_t ResumeThread(Handle thread) { return ::ResumeThread(thread); }

Handle CreateJobObjectA() { return ::CreateJobObjectA(nullptr, nullptr); }

int SetInformationJobObject(Handle job, uint32_t limitFlags, uint32_t jobMemoryLimit) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = limitFlags;
    limits.JobMemoryLimit = jobMemoryLimit;
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

int AssociateJobCompletionPort(Handle job, Handle port, uintptr_t key) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = reinterpret_cast<void*>(key);
    association.CompletionPort = port;
    return ::SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                                     sizeof association);
}

int AssignProcessToJobObject(Handle job, Handle process) { return ::AssignProcessToJobObject(job, process); }

int TerminateJobObject(Handle job, uint32_t exitCode) { return ::TerminateJobObject(job, exitCode); }

// A job with no running process gives 1 with a count of 0; on failure the count is not written.
int QueryInformationJobObject(Handle job, uint32_t* activeProcesses) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr))
        return 0;
    *activeProcesses = accounting.ActiveProcesses;
    return 1;
}

}  // namespace os
