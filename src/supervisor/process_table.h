// The table of supervised programs: 127 slots, numbered 0 to 126, each the
// process information of the program launched into it. A slot is occupied
// exactly when hProcess is not null.
//
// A launch, a stop and the monitor's check-and-relaunch of one slot never
// interleave: each holds the slot's lock for the whole unit, waits included.
#pragma once

#include "platform/platform.h"

constexpr int SlotCount = 127;  // restart codes 128 to 254 select a slot, 255 all of them

using ProcessSlot = os::ProcessInformation;

extern ProcessSlot ProcessTable[SlotCount];

// Created once per run and kept to its end: the threads that use them are
// never joined.
void CreateSlotLocks();
void LockSlot(int slot);
void UnlockSlot(int slot);

// Closes the primary-thread handle, then the process handle, and empties the
// slot. The caller holds the slot's lock.
void EmptySlot(int slot);

// Once a stop of the service has begun nothing more is launched, so that no
// program outlives the stopped report. Never reopened within a run.
void CloseLaunches();
bool LaunchesClosed();
// Opens launches again: the state of a new run, for tests that run many.
void ReopenLaunches();

// --- Launch (launch.cpp) ---
// 1 when a program was launched into the slot, 0 otherwise (not configured,
// already occupied, launches closed, or a failure it has logged).
int StartProcess(int slot);
// The same with the slot's lock already held by the caller.
int LaunchSlot(int slot);

// --- Stop and restart (stop.cpp) ---
void StopProcess(int slot);
void RestartProcess(int slot);
void StopAllProcesses();
void RestartAllProcesses();

// --- Exit monitor (exit_monitor.cpp) ---
// The period fixed at the monitor's start, in milliseconds; 0 turns it off.
// Held at the largest signed 32-bit count rather than wrapping.
uint32_t MonitorPeriodMilliseconds();
// One pass over the slots: relaunches ended programs whose slot asks for it.
void CheckAllProcesses();
// The thread's routine: waits a period, then passes, for ever.
void CheckProcessThread(void* unused);
