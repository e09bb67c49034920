// The slots' records, for the files of this folder only. Every field changes
// under the slot's lock.
#pragma once

#include "supervisor/process_table.h"

void LockSlot(int slot);
void UnlockSlot(int slot);
// The slot's live record; the caller holds the slot's lock.
SlotRecord& Slot(int slot);

// Takes a launched program into the slot's record. The caller holds the lock.
void FillSlot(int slot, const ProcessSlot& launched);
// The job that the slot's program, just filled in, runs in. The caller holds the lock.
void FillSlotJob(int slot, os::Handle job);
// The capture of the slot's program's output, kept until the slot is emptied.
void KeepSlotOutput(int slot, OutputCapture* output);
// Notes the exit code and end time of the slot's program, which has ended.
void NoteEnd(int slot, uint32_t exitCode);
// The same for a program that a wait has just seen end: its end is now, which
// spares a stop asking the platform.
void NoteEndNow(int slot, uint32_t exitCode);
// Ends what is left in the slot's job, if it has one, and closes it; lets the
// output capture go once the rest of the output is in the file (at most
// OutputDrainMilliseconds, at once when the job took every holder of the
// pipe with it); closes the primary-thread handle, then the process handle,
// and empties the slot. The caller holds the slot's lock.
void EmptySlot(int slot);
// A launch read the slot's command line: the slot counts as configured when
// it has more than 4 characters, and its launch as failed until FillSlot
// takes the program. The caller holds the lock.
void NoteLaunchAttempt(int slot, const char* commandLine);
// A stop of the slot's program has begun; the caller holds the lock.
void NoteStopping(int slot);

// The end of every change above: hands a copy of the record to the status
// publisher (status_publisher.cpp). The caller holds the slot's lock; the
// publication's lock is taken inside it, never the other way round.
void PublishSlot(int slot);
// The publication's lock, made with the slots' locks, and its copies emptied
// with them.
void CreatePublicationLock();
void ForgetPublishedSlots();

// The guard's count of failed starts and the relaunch due (0: none), which
// makes an empty slot Waiting or, with 0, Empty again. Lock held.
void NoteRelaunch(int slot, uint32_t failedStarts, uint64_t at);
// Without the lock: the relaunch due, 0 for none.
uint64_t RelaunchDue(int slot);
// Whether the last launch attempt of a configured slot failed (FillSlot
// marks a success), told once. Lock held.
bool TakeLaunchFailure(int slot);

// The "PauseStart" after a launch: ends early once the slot is stopped or
// restarted, or launches close. Holds no lock.
void PauseAfterLaunch(int slot, uint32_t milliseconds);
// Ends the slot's pause under way, if any; the caller holds the lock.
void EndPause(int slot);

// Termination is asynchronous; a stop must mean the program is gone.
constexpr uint32_t TerminationWaitMilliseconds = 5000;

// A stop could not end the slot's program: it stays in the slot, running,
// and error is kept for the stopped report of the service. The caller holds
// the lock.
void KeepUnended(int slot, uint32_t error);

// "PauseEnd" of the slot as a stop waits it, and that plus the bound on the
// termination that may follow: what a stop of the slot may take.
uint32_t PauseEndMilliseconds(int slot);
uint32_t StopCostMilliseconds(int slot);
// StopProcess, telling whether the slot held a program.
bool StopSlot(int slot);

// Launches the slot's program; the caller holds the slot's lock. On 1, sets
// *pause to the "PauseStart" the caller is to wait once it has let go of it.
int LaunchSlot(int slot, uint32_t* pause);
