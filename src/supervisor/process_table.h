// The supervisor's public face: 127 slots, numbered 0 to 126, each holding at
// most one launched program, and the operations on them. The slots' records
// belong to this folder; outside it they are seen only as copies.
//
// A launch, a stop and the monitor's check-and-relaunch of one slot never
// interleave: each holds the slot's lock for the whole unit. No lock is held
// through the "PauseStart" wait after a launch, which a stop or restart of
// the slot ends early.
#pragma once

#include <cstdint>

#include "app/paths.h"
#include "platform/platform.h"

constexpr int SlotCount = 127;  // restart codes 128 to 254 select a slot, 255 all of them

using ProcessSlot = os::ProcessInformation;

enum class SlotState {
    Empty,     // no program: never launched, a failed launch, or stopped
    Running,   // holds a program, which may have ended unnoticed
    Ended,     // its program was seen to have ended and is not relaunched yet
    Stopping,  // a stop is under way
    Waiting,   // empty, with a relaunch due at relaunchAt (WatchExits)
};

// The capture of a program's output (output_capture.cpp); opaque here.
struct OutputCapture;

// What the supervisor knows of one slot. Times are the platform's FILETIME
// counts (100 ns since 1601, UTC).
struct SlotRecord {
    ProcessSlot process;  // hProcess is null exactly when the slot is empty
    SlotState state;
    uint64_t launchTime;   // the creation time of the program it holds or last held
    uint32_t launchCount;  // launches into the slot in this run
    bool exited;           // a program of the slot has ended: the two below are set
    uint32_t lastExitCode;
    uint64_t lastExitTime;
    os::Handle job;  // "KillTree": the job that holds the program and all it starts; null without one
    bool configured;  // its last launch found a "CommandLine" of more than 4 characters
    char commandLine[TextRoom];  // as read for that launch
    OutputCapture* output;  // its program's output capture, null when its output is not kept
    // WatchExits: starts in a row that ran shorter than "RestartThrottle" or
    // failed, and the GetTickCount64 time of the relaunch due, 0 for none.
    uint32_t failedStarts;
    uint64_t relaunchAt;
    bool launchFailed;          // the last launch attempt failed (logged)
    os::Handle exitWait;        // the registered wait on hProcess, or null
    uint64_t launchTick;        // GetTickCount64 at the launch
};

// Created once per run and kept to its end: the threads that use them are
// never joined.
void CreateSlotLocks();

// A copy of the slot's record, taken under its lock; or only the process.
SlotRecord ReadSlot(int slot);
ProcessSlot SlotProcess(int slot);
// Without the lock, for estimates: whether the slot holds a program.
bool SlotOccupied(int slot);

// Once a stop of the service has begun nothing more is launched, so that no
// program outlives the stopped report; every "PauseStart" under way ends.
// Never reopened within a run.
void CloseLaunches();
bool LaunchesClosed();

// --- Launch (launch.cpp) ---
// 1 when a program was launched into the slot, 0 otherwise (not configured,
// already occupied, launches closed, or a failure it has logged). Returns
// after the slot's "PauseStart", which it waits holding no lock.
int StartProcess(int slot);

// --- Stop and restart (stop.cpp) ---
void StopProcess(int slot);
void RestartProcess(int slot);
void StopAllProcesses();
void RestartAllProcesses();

// --- Stop of the service (service_stop.cpp) ---
// Reports a stop's progress: the checkpoint and what remains of it, or its end.
using StopProgress = void (*)(uint32_t checkpoint, uint32_t waitHintMilliseconds, bool done);
// Closes launches and estimates the stop: every occupied slot's "PauseEnd" and
// termination bound. Returns that estimate in milliseconds.
uint32_t BeginServiceStop();
// Stops every slot from 126 down to 0, reporting after each occupied one with
// checkpoints counting on from 1, then reports the end.
void StopServiceSlots(StopProgress progress);
// The error of the last program that the stop of the service could not end,
// 0 when it ended them all: the exit code of its stopped report.
uint32_t UnendedProgramError();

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

// --- Exit monitor (exit_monitor.cpp) ---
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
