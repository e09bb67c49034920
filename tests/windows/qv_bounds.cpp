// qv_bounds FILE: writes what it runs within to FILE, one line, then runs
// until it is ended from outside: "bounds <pid> priority=0x<class>
// affinity=0x<mask> system=0x<mask> injob=<0|1> limits=0x<flags>
// memory=<bytes>", the last two from its job's extended limits (its own job,
// asked with a null handle), or "limits=none" when that cannot be read.
#include <windows.h>

#include <cstdio>

#include "trace.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    DWORD_PTR own = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &own, &system);
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    char job[96];
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
        std::snprintf(job, sizeof job, "limits=0x%lx memory=%lu",
                      static_cast<unsigned long>(limits.BasicLimitInformation.LimitFlags),
                      static_cast<unsigned long>(limits.JobMemoryLimit));
    else
        std::snprintf(job, sizeof job, "limits=none error=%lu", GetLastError());
    char line[256];
    std::snprintf(line, sizeof line, "bounds %lu priority=0x%lx affinity=0x%lx system=0x%lx injob=%d %s",
                  GetCurrentProcessId(), GetPriorityClass(GetCurrentProcess()), static_cast<unsigned long>(own),
                  static_cast<unsigned long>(system), inJob ? 1 : 0, job);
    AppendTrace(argv[1], line);
    for (;;) Sleep(INFINITE);
}
