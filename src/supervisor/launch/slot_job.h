// "KillTree": a slot's program in a job object of its own, so that it and
// every process it starts end together: when the slot is stopped, before it
// is launched again, and, since the job ends when its last handle closes,
// when the service's process dies, however it dies.
#pragma once

#include "supervisor/slots/slot_record.h"

// Takes the slot's program, created suspended, into a new job that ends its
// processes once closed, and resumes it. A program that cannot be put in a
// job runs without one (logged; *job stays null). Returns 0 when the program
// could not be resumed: it is then ended, its handles and the job closed, and
// the failure logged. The caller holds the slot's lock.
int RunInJob(int slot, const char* commandLine, ProcessSlot* launched, os::Handle* job);

// Ends every process of the slot's job at once; 0 when the slot has no job or
// the job could not be ended (logged), so that the caller ends the program
// itself. The caller holds the slot's lock.
int TerminateSlotJob(int slot);

// Waits up to milliseconds for the slot's job to hold no process, as after
// a request that every process of a console tree took; 1 once it is empty
// (or the slot has no job), 0 when it still holds some or cannot be asked
// (logged). The caller holds the slot's lock.
int WaitForSlotJob(int slot, uint32_t milliseconds);

// Ends what is left in the job, waits up to the termination bound until
// nothing is, and closes it. Failures are logged.
void CloseSlotJob(int slot, os::Handle job);
