// The launch of a slot's program under the slot's lock (launch.cpp), for the
// files that launch while holding it: the monitor's and the watch's relaunches.
#pragma once

#include <cstdint>

#include "config/slot_readiness.h"
#include "supervisor/launch/restart_guard.h"

// StartProcess's launch, the caller holding the slot's lock. On 1, sets
// *pause to the "PauseStart" the caller is to wait once it has let go of it.
int StartProcessLocked(int slot, uint32_t* pause);
// Whether a launch is between its look at whether launches are closed and
// its end, on any thread: after CloseLaunches, none and no slot occupied
// means none can come.
bool AnyLaunchUnderWay();
// After a launch of the slot returned 0: while watching, a failed attempt
// makes the guard's next relaunch due. Lock held.
void GuardLaunchFailure(int slot);
// The crash-loop guard's settings of a slot's section.
GuardSettings SlotGuardSettings(const char* section);
// Whether the slot's program, which ended with exitCode, is done (restart:
// the section's "Restart"): then it is not relaunched by the monitor or the
// watch. Entries of "DoneExitCodes" that are not numbers are left out ("-t"
// reports them).
bool EndsDone(const char* section, bool restart, uint32_t exitCode);
