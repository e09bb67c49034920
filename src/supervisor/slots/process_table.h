// The record keeper: the ProcessTable, one entry per slot, and the only
// functions that change a slot's record. For the files of this folder only;
// it depends on nothing else in it. Every change is made under the slot's
// lock and marks the slot; letting go of the lock publishes a marked slot (a
// copy handed to the status publisher's side), so no change of a record goes
// unpublished, whoever makes it.
#pragma once

#include <cstdint>

#include "supervisor/slots/slot_record.h"

// The slots' locks and the publication's, made once per run.
void CreateProcessTableLocks();

void LockSlot(int slot);
// The lock only when nobody holds it, as a look that must not wait behind a
// stop takes it: true then.
bool TryLockSlot(int slot);
// The one place where a slot's lock is let go: publishes the record first
// when a change marked it.
void UnlockSlot(int slot);
// The slot's live record, to read; the caller holds the slot's lock. Only
// the functions below change it, each through the table of states
// (state_table.h) for its state.
const SlotRecord& Slot(int slot);

// Takes a launched program into the slot's record, with the registered wait
// on its end (null for none). The caller holds the lock.
void FillSlot(int slot, const ProcessSlot& launched, os::Handle exitWait);
// The job that the slot's program, just filled in, runs in, and whether it
// ends the tree ("KillTree"). The caller holds the lock.
void FillSlotJob(int slot, os::Handle job, bool endsTree);
// The capture of the slot's program's output, kept until the slot is emptied.
void KeepSlotOutput(int slot, OutputCapture* output);
// Notes the exit code and end time of the slot's program, which has ended.
void NoteEnd(int slot, uint32_t exitCode);
// The same for a program that a wait has just seen end: its end is now, which
// spares a stop asking the platform.
void NoteEndNow(int slot, uint32_t exitCode);
// The record's part of emptying the slot, once its wait, job, capture and
// handles have been let go of (slot_end.cpp): no program, state Empty. The
// caller holds the lock.
void ClearSlot(int slot);
// A launch read the slot's command line: the slot counts as configured by
// IsConfiguredCommandLine, and its launch as failed until FillSlot takes the
// program. The caller holds the lock.
void NoteLaunchAttempt(int slot, const char* commandLine);
// What that launch reads, as its digest and parts; a parts text too long for
// the record is left out (it only names what changed). Lock held.
void NoteLaunchDigest(int slot, const char* digest, const char* parts);
// A stop of the slot's program has begun; the caller holds the lock.
void NoteStopping(int slot);

// --- Readiness and done programs; the caller holds the lock ---
// A launch loop waits for the slot's program to be ready.
void NoteStarting(int slot);
// The wait is over: ready (its time noted now) or not; the slot runs.
void NoteWaitOver(int slot, bool ready);
// The slot, just emptied, held a program that is done.
void NoteDone(int slot);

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
// One step of a readiness wait, on the pause's terms: true when a stop or
// restart of the slot, or the closing of launches, ended it (at once when it
// already had). Holds no lock.
bool PauseEndedWithin(int slot, uint32_t milliseconds);

// --- Planned restarts; the caller holds the lock ---
// The plan that the launch just read for the program it filled in. Its due
// times are the looks' thread's to watch: the function given here (the
// thread's wake-up, null for none) is called after each plan noted.
void NotePlan(int slot, const SlotPlan& plan);
void SetPlanWake(void (*wake)());
// A planned restart fell due, now: the plan is spent until the relaunch
// notes the next one; ran counts it as a restart as planned, else it was
// passed over.
void NotePlanDue(int slot, uint64_t now, bool ran);
// A planned restart passed over while the program goes on (it is not ready
// yet): its next due times instead, 0 for none.
void NotePlanMoved(int slot, uint64_t now, uint64_t everyDue, uint64_t atDue);

// --- Memory marks; the caller holds the lock ---
// The mark and period that the launch just read for the program it filled
// in (mark 0: none), its first look due a period after now; wakes the looks'
// thread as NotePlan does.
void NoteMemoryMark(int slot, uint64_t mark, uint32_t periodMilliseconds, uint64_t now);
// A look took place: the next is due at lookDue (0: none until the next
// launch), the guard's count is quickRestarts, and restarted counts a restart
// above the mark.
void NoteMemoryLook(int slot, uint64_t lookDue, uint32_t quickRestarts, bool restarted);
// A look handed the restart of the slot's program to the control worker;
// the next launch or the slot's emptying forgets it. Lock held.
void NoteRestartAsked(int slot);

// --- Signs of life; the caller holds the lock ---
// The sign that the launch just read for the program it filled in, looked
// for from now on; wakes the looks' thread as a plan does.
void NoteAlive(int slot, const SlotAlive& alive);
// What a look found, the next look due at nextLookTick.
void NoteAliveLook(int slot, const SlotAlive& seen);
// The program was found not alive: its state says so until its restart.
void NoteNotAlive(int slot);

// Termination is asynchronous; a stop must mean the program is gone.
constexpr uint32_t TerminationWaitMilliseconds = 5000;

// A stop could not end the slot's program: it stays in the slot, running,
// and error is kept for the stopped report of the service. The caller holds
// the lock.
void KeepUnended(int slot, uint32_t error);

// --- The published copies, for the status publisher ---
// Lock order: a slot's lock, then the publication's, which is held only to
// copy. Each publication counts itself and, while an event is given here and
// no wake-up is pending, marks one pending and sets the event.
void SignalSlotChanges(os::Handle event);  // null: no more
void SetChangeWakeUpPending(bool pending);
uint64_t SlotChanges();
// The last published copy of every slot, taken at once.
void CopyPublishedSlots(SlotRecord (&copies)[SlotCount]);
