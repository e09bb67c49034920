// What the supervisor knows of one slot, and what the rest of the service
// may read of the slots: copies, taken under the slot's lock. The records
// themselves are changed only by the keeper (process_table.h).
#pragma once

#include <cstdint>

#include "config/slot_rules.h"
#include "paths/paths.h"
#include "platform/platform.h"

using ProcessSlot = os::ProcessInformation;

enum class SlotState {
    Empty,     // no program: never launched, a failed launch, or stopped
    Running,   // holds a program, which may have ended unnoticed
    Ended,     // its program was seen to have ended and is not relaunched yet
    Stopping,  // a stop is under way
    Waiting,   // empty, with a relaunch due at relaunchAt (WatchExits)
    // Readiness and done programs (ready_wait.cpp, the watch, the monitor):
    Starting,  // holds a program that a launch loop waits to be ready
    Done,      // empty: its program ended with one of the slot's done codes
};

// The capture of a program's output (output_capture.cpp); opaque here.
struct OutputCapture;

// Times are the platform's FILETIME counts (100 ns since 1601, UTC).
struct SlotRecord {
    ProcessSlot process;  // hProcess is null exactly when the slot is empty
    SlotState state;
    uint64_t launchTime;   // the creation time of the program it holds or last held
    uint32_t launchCount;  // launches into the slot in this run
    bool exited;           // a program of the slot has ended: the two below are set
    uint32_t lastExitCode;
    uint64_t lastExitTime;
    // The job that holds the program and all it starts; null without one.
    // "KillTree"'s ends the tree with it (jobEndsTree); one made only for a
    // "MemoryLimit" lets the tree run on when the slot lets go of it.
    os::Handle job;
    bool jobEndsTree;
    bool configured;  // its last launch found a configured "CommandLine" (IsConfiguredCommandLine)
    char commandLine[TextRoom];  // as read for that launch
    OutputCapture* output;  // its program's output capture, null when its output is not kept
    // WatchExits: starts in a row that ran shorter than "RestartThrottle" or
    // failed, and the GetTickCount64 time of the relaunch due, 0 for none.
    uint32_t failedStarts;
    uint64_t relaunchAt;
    bool launchFailed;          // the last launch attempt failed (logged)
    os::Handle exitWait;        // the registered wait on hProcess, or null
    uint64_t launchTick;        // GetTickCount64 at the launch
    uint64_t readyTime;         // when its program was seen ready; 0 until then, or unwatched
};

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

// The error of the last program that the stop of the service could not end,
// 0 when it ended them all: the exit code of its stopped report.
uint32_t UnendedProgramError();
