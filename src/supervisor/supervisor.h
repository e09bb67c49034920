// The supervisor's public face: 127 slots, numbered 0 to 126, each holding at
// most one launched program, and the operations on them. The slots' records
// belong to this folder; outside it they are seen only as copies
// (slot_record.h).
//
// A launch, a stop and the monitor's check-and-relaunch of one slot never
// interleave: each holds the slot's lock for the whole unit. No lock is held
// through the "PauseStart" wait after a launch, which a stop or restart of
// the slot ends early.
#pragma once

#include <cstdint>

#include "supervisor/slots/slot_record.h"

// Created once per run, before the first launch, and kept to its end: the
// threads that use them are never joined.
void CreateSlotLocks();

// --- Launch (launch.cpp) ---
// 1 when a program was launched into the slot, 0 otherwise (not configured,
// already occupied, launches closed, or a failure it has logged). Returns
// after the slot's "PauseStart", which it waits holding no lock.
int StartProcess(int slot);
// The launch loop of the service's start and of a restart of all slots:
// slots 0 to 126 in order, until launches close. A slot with "ReadyWhen" is
// waited for until its program is ready, at most "ReadyTimeout", instead of
// its "PauseStart"; the wait holds no lock and ends as the pause does.
void StartAllProcesses();
// One slot as that loop launches it: its readiness waited for, or its "PauseStart".
void StartProcessWhenReady(int slot);
// From now on each program gets a console of its own (own_consoles.cpp),
// as it does when the service, which has none, launches it: so that a Ctrl+C
// at the console of the console run reaches that run alone. Before the first
// launch; every run begins without (CreateSlotLocks).
void GiveEachProgramItsConsole(bool own);

// --- The console run's Ctrl+C sender (ctrl_c_sender.cpp) ---
// The whole run of "--send-ctrl-c PID", the child process through which the
// console run raises a slot's Ctrl+C: attaches to the console of PID,
// ignores the event itself and raises it for the console's processes.
// Returns the run's exit code, which the console run reads: 0 when raised.
uint32_t RunCtrlCSender(const char* processId);

// --- Stop and restart (stop.cpp) ---
void StopProcess(int slot);
void RestartProcess(int slot);
void StopAllProcesses();
void RestartAllProcesses();

// --- Stop of the service (service_stop.cpp) ---
// Reports a stop's progress: the checkpoint and what remains of it, or its end.
using StopProgress = void (*)(uint32_t checkpoint, uint32_t waitHintMilliseconds, bool done);
// Closes launches and estimates the stop: the sum of every occupied slot's
// "PauseEnd" and termination bound, or with "StopTogether" the longest of
// them. Returns that estimate in milliseconds.
uint32_t BeginServiceStop();
// Whether any slot holds a program, without the slots' locks: the estimate
// of a stop of none reads nothing.
bool AnySlotOccupied();
// Stops every slot from 126 down to 0, one after another or together,
// reporting with checkpoints counting on from 1 at most once per half of the
// last hint given but at least once a second, then reports the end.
void StopServiceSlots(StopProgress progress);
// The end of every stop of the service: the status file written when a slot
// changed since it last was, then the stopped report.
void FinishServiceStop(StopProgress progress);

// --- Status file (status_publisher.cpp) ---
// Every change of a slot's record is published: the status file beside the
// log is replaced soon after, whole, by a thread of its own, which the
// service starts once it runs. Its final state is written before the service
// reports stopped.
void StartStatusPublisher();
// Writes the file now with the records as they are, if the publisher runs.
void FlushStatus();
// Ends the publisher's thread after a last write.
void EndStatusPublisher();

// --- Exit monitor (periodic_check.cpp) ---
// The period fixed at the monitor's start, in milliseconds; 0 turns it off.
// Held at the largest signed 32-bit count rather than wrapping.
uint32_t MonitorPeriodMilliseconds();
// One pass over the slots: relaunches ended programs whose slot asks for it.
void CheckAllProcesses();
// The thread's routine: waits a period, then passes, for ever.
void CheckProcessThread(void* unused);

// --- Exit watch (exit_watch.cpp) ---
// With "WatchExits" yes, read here once: each program's end is seen when it
// happens and the slot relaunched under the crash-loop guard. Call before the
// first launch. 0 when the watch could not start (logged); the service then
// goes on as without it.
int StartExitWatch();
bool WatchingExits();
// Ends the watch's thread; every slot is to be empty by then.
void EndExitWatch();
