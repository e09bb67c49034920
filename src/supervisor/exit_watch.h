// The exit watch's hooks for the other files of this folder.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A program entered the slot: while watching, registers the wait on its end
// and returns it (null when not watching or when that failed, logged). Lock held.
os::Handle WatchSlotExit(int slot, os::Handle process);
// Before the slot's process handle is closed; lock held. The callback takes
// no lock, so this cannot wait for the holder. 0 when the wait could not be
// unregistered (logged): the handle it waits on must then stay open.
int UnwatchSlotExit(os::Handle wait);
// After a launch of the slot returned 0: while watching, a failed attempt
// makes the guard's next relaunch due. Lock held.
void GuardLaunchFailure(int slot);
// The entry of a launch while watching; no lock held.
void LogLaunch(int slot, uint32_t pid);
// Carries out the end of the slot's program if it has ended, with its log
// entries: emptied, and a relaunch due now, later, or not at all. Takes the
// slot's lock itself. True when it found an end.
bool ActOnEnd(int slot);
