// "KillTree": a slot's program in a job object of its own, so that it and
// every process it starts end together: when the slot is stopped, before it
// is launched again, and, since the job ends when its last handle closes,
// when the service's process dies, however it dies. "MemoryLimit": a limit
// on the committed memory of the program and all it starts, set on that
// job, or on one made for it that ends nothing when the slot lets go of it.
#pragma once

#include "supervisor/slots/slot_record.h"

// Takes the slot's program, created suspended, into a new job: one that
// ends its processes once closed (endsTree), with memoryLimit bytes as the
// limit of their committed memory when not 0. A program that cannot be put
// in a job runs without one (logged; *job stays null); a limit that cannot
// be set is logged, and a job that would bound nothing then is not made.
// The caller holds the slot's lock and resumes the program.
void PutInJob(int slot, bool endsTree, uint32_t memoryLimit, ProcessSlot* launched, os::Handle* job);

// Lets the suspended program run. Returns 0 when it could not be resumed: it
// is then ended, its handles and the job closed, and the failure logged.
int ResumeLaunched(const char* commandLine, ProcessSlot* launched, os::Handle* job);

// Ends every process of the slot's job at once; 0 when the slot has no job
// that ends its tree or the job could not be ended (logged), so that the caller ends the program
// itself. The caller holds the slot's lock.
int TerminateSlotJob(int slot);

// Waits up to milliseconds for the slot's job to hold no process, as after
// a request that every process of a console tree took; 1 once it is empty
// (or the slot has no job that ends its tree), 0 when it still holds some or cannot be asked
// (logged). The caller holds the slot's lock.
int WaitForSlotJob(int slot, uint32_t milliseconds);

// For a job that ends its tree, ends what is left in it and waits up to the
// termination bound until nothing is; then closes it. Failures are logged.
void CloseSlotJob(int slot, os::Handle job, bool endsTree);
