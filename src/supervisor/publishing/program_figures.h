// What a slot's program uses: its commit charge summed over the processes of
// its job where it has one (else its own), and its CPU time, from the job's
// accounting (which counts the processes that have ended) or from the
// program's own times. Read by the looks and by the status when it is asked
// for, never on the launch path.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct ProgramFigures {
    uint64_t memoryBytes;
    uint64_t cpuTime;  // 100 ns
    bool capped;       // a process's figure could not be told past 4 GiB
    bool cpuKnown;
};

// The program of process, in job when not null; the caller holds the slot's
// lock, which keeps both handles open. False when not even the program's
// memory could be read, the platform's error then the last error.
// withCpu false: the memory alone, as a look at a mark needs it (one call
// fewer per program).
bool ReadProgramFigures(os::Handle process, os::Handle job, ProgramFigures* figures, bool withCpu = true);

// From another process ("-s"), which holds no handle of the service's: the
// program of pid created at creation and every process that descends from it
// among running (each created after its parent), from the figures of that
// one look at the system, which opens no process. False when the program is
// not among them.
bool ReadProgramTreeFigures(uint32_t pid, uint64_t creation, const std::vector<os::RunningProcess>& running,
                            ProgramFigures* figures);
