// Trace lines that the end-to-end tests read to learn what the helper
// programs did: "start <pid> <args>", "quit <pid> <args>", "exit <pid> <code>
// <tick>".
#pragma once

// Appends line and a line feed to the file at path, creating it. Several
// processes may append to one file at once: each line lands whole.
void AppendTrace(const char* path, const char* line);

// "<word> <pid>" followed by the program's arguments from first on.
void TraceEvent(const char* path, const char* word, int argc, char** argv, int first);
