// The capture of programs' output: what a slot's program writes to its
// standard output and error goes through a pipe of its own to the slot's
// "OutputFile", rotated by size, whole lines to a file, each stamped with its
// time with "OutputTimestamps". One thread reads every slot's pipe with
// overlapped reads on one completion port, started at the first capture, so
// that a service without "OutputFile" runs no thread for it and an idle
// program costs nothing.
//
// With "OutputDirect" (and neither rotation nor stamps) the program's
// standard handles are the file itself, opened for appending: no pipe, no
// thread, no copying.
//
// A capture belongs to one launch: prepared before it, begun after it, and
// ended when the slot is emptied. Its file is written by the capture thread
// only; a file that cannot be opened or written is logged once per capture,
// and the pipe is read on all the same, so that the program never waits on it.
#pragma once

#include "platform/platform.h"
#include "supervisor/slots/slot_record.h"

// What an end waits for the rest of a program's output, at most.
constexpr uint32_t OutputDrainMilliseconds = 1000;
// The most one read takes from a pipe.
constexpr uint32_t OutputReadBytes = 32 * 1024;

// Before any slot is launched.
void CreateOutputLock();

// Reads the slot's "OutputFile" and, when it has one, the other output keys,
// and makes the capture of the launch to come, setting the start-up record's
// standard output and error to the pipe's write end (or the direct file).
// Null when the slot captures nothing: no "OutputFile", or (each logged) one
// of the host's own files, a file that another slot's program writes, a pipe
// or thread that could not be made, or a direct file that could not be
// opened. A slot with an account (account) has its direct file opened by
// OpenOutputAs instead, which sets the standard handles then. The caller
// holds the slot's lock.
OutputCapture* PrepareOutput(int slot, const char* section, bool account, os::StartupInfo* startup);
// A slot with an account, after its logon: opens the file now, as that
// account (ImpersonateLoggedOnUser, reverted at once), so that its output
// goes only where the program itself could write; every later open of the
// file (after a rotation) is made so too; a direct file is opened here, and
// handed to the program. On 1 the capture holds the token
// and closes it when it is freed. On 0 (logged) the caller keeps the token,
// the capture is forgotten and the start-up record's standard handles are
// cleared: the program runs without capture.
int OpenOutputAs(OutputCapture* capture, os::Handle token, const char* userName, os::StartupInfo* startup);
// "ReadyWhen" output:TEXT: whether a line of the program's output held TEXT
// (read at the capture's preparation). Without any lock.
bool OutputShowedReady(const OutputCapture* capture);
// "AliveWhen" output:TEXT: from the launch on, the capture counts the reads
// that hold a line with TEXT, which OutputSignsSeen tells without any lock.
// Before the launch; a slot whose output is not captured through the pipe
// (null, or a direct file) is logged: nothing can be counted.
void CountOutputSigns(int slot, OutputCapture* capture, const char* text);
uint64_t OutputSignsSeen(const OutputCapture* capture);
// The handle the launched program is to inherit, and nothing else.
os::Handle OutputWriteEnd(const OutputCapture* capture);
// Right after the launch, which succeeded or not: closes the service's copy
// of the write end, so that the pipe ends with the program, and begins
// reading, or forgets the capture of a launch that failed. Does not change
// the last error.
void OutputLaunched(OutputCapture* capture, bool launched);
// The slot lets go of the capture of a program that has ended: waits up to
// OutputDrainMilliseconds for the rest of its output to be in the file. What
// comes after that (a grandchild that inherited the pipe still writing) is
// read and dropped. The caller holds the slot's lock.
void EndOutput(OutputCapture* capture);
