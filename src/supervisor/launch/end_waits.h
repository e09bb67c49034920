// The exit watch's waits (end_waits.cpp): a wait registered on each watched
// program's process, whose callback marks the slot's end as seen and wakes
// the watch's thread. Below the launch and the end of a slot, which register
// and unregister the waits, and the watch's thread, which takes the ends.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Before the watch starts: nothing watched, no end seen.
void ForgetExitWaits();
// Makes the wake-up event and, from here on, watches the launches. 0 when
// the event could not be made (logged).
int BeginWatchingExits();
// The launches from here on are not watched.
void StopWatchingExits();
// The event the watch's thread waits on.
os::Handle ExitWatchWake();
// Wakes the watch's thread; false when it could not be woken (logged).
bool WakeWatch();
// Whether the slot's end was seen since the last call, told once.
bool TakeEndSeen(int slot);

// A program entered the slot: while watching, registers the wait on its end
// and returns it (null when not watching or when that failed, logged). Lock held.
os::Handle WatchSlotExit(int slot, os::Handle process);
// Before the slot's process handle is closed; lock held. The callback takes
// no lock, so this cannot wait for the holder. 0 when the wait could not be
// unregistered (logged): the handle it waits on must then stay open.
int UnwatchSlotExit(os::Handle wait);
// The entry of a launch while watching.
void LogLaunch(int slot, uint32_t pid);
