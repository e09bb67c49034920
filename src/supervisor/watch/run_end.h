// The end of a run that ended by itself (run_end.cpp): the one sequence that
// the monitor's pass and the exit watch both follow once they have read the
// exit code of a slot's program.
#pragma once

#include <cstdint>

#include "supervisor/launch/restart_guard.h"

struct RunEnd {
    bool done;              // it ended with one of the slot's "DoneExitCodes"
    uint64_t run;           // guarded: how long it ran, in milliseconds
    GuardSettings settings; // guarded: the crash-loop guard's settings
    GuardDecision decision; // guarded: the relaunch due; otherwise none
};

// The slot's program ended with exitCode: its end is noted, the slot emptied,
// and the relaunch the guard decides (guarded, the watch, whose "Restart" is
// read here; now is GetTickCount64 when the end was seen) or none (the
// monitor, which read "Restart" yes before it looked) recorded; a done
// program is done, whatever "Restart" says. The caller holds the slot's lock
// and carries out what was decided.
RunEnd EndRun(int slot, uint32_t exitCode, bool guarded, uint64_t now);
