// The diagnostic log: two-line timestamped entries appended to LogPath.
#pragma once

#include <cstddef>

#include "log/log_entry.h"
#include "platform/platform.h"

// Created first thing in every run and released last (see program_entry.cpp).
// Creating it also forgets any entry kept from before.
void CreateLogLock();
void ReleaseLogLock();

// Appends one entry. Never fails its caller. An entry that cannot be written
// (the file held open without sharing, a folder in its place) is kept in
// memory and written, in order and ahead of the next entry, at the next
// write that succeeds.
void WriteLog(const char* message);

// From now on every entry is also written to standard output as it is
// composed, whether or not the file takes it: the console run. Called before
// any other thread exists.
void CopyLogToStandardOutput();

// Appends the entries of count messages, in order, each with the time it is
// made at, as one append under one hold of the writers' mutex: the entries
// that one caller makes at once, such as the startup entries.
void WriteLogEntries(const char* const messages[], int count);

// The rotation of the log for this run: before an entry would take the file
// past limit bytes (0: never), a writer that holds the writers' mutex renames
// it to LOG.1, keeping keep copies (0 to MostLogKeep), and begins a fresh
// one. None until set; creating the lock sets none again.
void SetLogRotation(uint64_t limit, int keep);

// Composes the message in full from a printf format, then writes it.
void WriteLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The most that kept entries may take; beyond it the oldest are dropped, and
// the next write begins with an entry that counts them.
constexpr size_t KeptLogBytes = 64 * 1024;
constexpr uint32_t LogRetryMilliseconds = 1000;
// How long the end of a run goes on trying to write what is kept.
constexpr uint32_t FinishLogMilliseconds = 2000;
constexpr uint32_t FinishLogPollMilliseconds = 100;

// From now on a thread of its own tries to write kept entries once every
// LogRetryMilliseconds, started when an entry is first kept and ending when
// none is left. For the service, whose entries may come far apart.
void RetryLogInBackground();
// The routine of that thread.
void LogRetryThread(void*);
// Whether that thread is at work, and how many entries wait to be written.
bool LogRetryRunning();
int KeptLogEntries();

// At the end of a run: tries to write what is kept for up to
// FinishLogMilliseconds, then prints whatever is left on standard error, so
// that an administrator sees what the log could not take.
void FinishLog();
