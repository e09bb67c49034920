// The diagnostic log: two-line timestamped entries appended to LogPath.
#pragma once

#include <string>

#include "platform/platform.h"

// Created first thing in every run and released last (see program_entry.cpp).
void CreateLogLock();
void ReleaseLogLock();

// Appends one entry. Never fails its caller: an entry that cannot be written
// (a missing directory, say) is dropped.
void WriteLog(const char* message);

// Composes the message in full from a printf format, then writes it.
void WriteLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The entry as it lies on disk: the time line, the message indented by four
// spaces, every line ended with CR LF.
std::string FormatLogEntry(const os::SystemTime& time, const char* message);
