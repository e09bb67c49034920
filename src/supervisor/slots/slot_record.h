// What the supervisor knows of one slot, and what the rest of the service
// may read of the slots: copies, taken under the slot's lock. The records
// themselves are changed only by the keeper (process_table.h).
#pragma once

#include <cstdint>

#include "config/slot_readiness.h"
#include "config/slot_rules.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "status/status_record.h"

using ProcessSlot = os::ProcessInformation;

// A launch digest's 64 hexadecimal digits and the null.
constexpr int LaunchDigestRoom = 65;

// A slot's state: the status file's enumeration, the one the keeper keeps
// and the status file records, so that no mapping stands between them. What
// follows what is state_table.h's.
using SlotState = RecordedState;

// The capture of a program's output (output_capture.cpp); opaque here.
struct OutputCapture;

// A slot's planned restarts ("RestartEvery", "RestartAt"), as its last
// launch read them (config/restart_plan.h); zeros for none.
struct SlotPlan {
    uint64_t everyMilliseconds;  // "RestartEvery"
    uint64_t everyDue;  // GetTickCount64 time of the "RestartEvery" restart
    uint64_t atDue;     // the moment of the next "RestartAt" restart
    // The moment after which the next "RestartAt" time is sought: kept from
    // launch to launch, so that a restart as planned, and the relaunch it
    // makes, never bring the same time round again.
    uint64_t after;
    uint16_t times[24];  // "RestartAt": minutes after local midnight
    uint8_t timeCount;
    uint64_t nextMoment;  // the earlier of the two as a moment, for the status
    uint32_t restarts;    // restarts as planned in this run
};

// A slot's memory mark ("RestartAboveMemory", "MemoryCheckSeconds") as its
// last launch read it, and what the looks at it found; mark 0 for none.
struct SlotMemory {
    uint64_t mark;            // bytes of commit charge above which it is restarted
    uint32_t periodMilliseconds;
    uint64_t lookDue;         // GetTickCount64 time of the next look, 0 for none
    // Restarts above the mark in a row of runs shorter than
    // "RestartThrottle": the crash-loop guard's count for this kind of end,
    // kept from launch to launch.
    uint32_t quickRestarts;
    uint32_t restarts;  // restarts above the mark in this run
};

// A slot's sign of life ("AliveWhen"), as its last launch read it, and what
// the looks' thread has seen of it; kind None when it looks for none. Tick
// times are GetTickCount64's.
struct SlotAlive {
    ReadyKind kind;
    uint16_t port;
    char text[TextRoom];  // File: the path, from the executable's folder; Output: the text
    uint32_t timeout;     // "AliveTimeout"
    uint32_t every;       // "AliveEvery"
    uint64_t armedTick;     // the launch, or the end of its readiness wait: judged from one timeout on
    uint64_t lastSignTick;  // when the sign was last seen; armedTick until it is
    uint64_t nextLookTick;
    uint64_t writeTime;  // File: the modification time the last look read
    bool writeTimeRead;
    uint64_t linesSeen;  // Output: the capture's count of such lines at the last look
    uint32_t restarts;   // restarts of a program found not alive, in this run
};

// Times are the platform's FILETIME counts (100 ns since 1601, UTC).
struct SlotRecord {
    ProcessSlot process;  // hProcess is null exactly when the slot is empty
    SlotState state = SlotState::Empty;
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
    // That launch's digest and its parts (config/launch_digest.h); empty
    // when the slot was not configured.
    char launchDigest[LaunchDigestRoom];
    char launchParts[TextRoom];
    OutputCapture* output;  // its program's output capture, null when its output is not kept
    // WatchExits: starts in a row that ran shorter than "RestartThrottle" or
    // failed, and the GetTickCount64 time of the relaunch due, 0 for none.
    uint32_t failedStarts;
    uint64_t relaunchAt;
    bool launchFailed;          // the last launch attempt failed (logged)
    os::Handle exitWait;        // the registered wait on hProcess, or null
    uint64_t launchTick;        // GetTickCount64 at the launch
    uint64_t readyTime;         // when its program was seen ready; 0 until then, or unwatched
    SlotPlan plan;
    SlotMemory memory;
    SlotAlive alive;
    // A look asked the control worker to restart the program it holds: no
    // other look asks again for the same program.
    bool restartAsked;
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
