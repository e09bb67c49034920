// A file that the service replaces whole, so that a reader never sees half
// of it: written as a temporary file beside it, then moved over it. A
// failure is logged once until a replacement succeeds again, whatever its
// error; a move refused while the file is held, once that has lasted
// HeldReplacementMilliseconds.
#pragma once

#include <string>

#include "paths/paths.h"

struct ReplacedFile {
    const char* what;  // "status file", "metrics file": for the log
    char path[TextRoom];
    char temporaryPath[TextRoom];  // empty: nothing is written
    bool failureLogged;            // the last replacement failed and said so
    bool failedBefore;             // the last replacement failed, said or not
    uint64_t failingSince;         // GetTickCount64 at the first failure since the last success
};

// Whether a file at path can be replaced: its temporary file, named with
// ".new" after it, fits a Windows path (path has at most 255 characters).
bool ReplacementFits(const char* path);
// The file at path, its temporary file named with ".new" after it. 0, the
// file left without a temporary one, when that would not fit a Windows path.
int PrepareReplacedFile(ReplacedFile* file, const char* what, const char* path);
// Writes text to the temporary file and moves it over the file, trying the
// move up to tries times while a reader holds the file. 1 when replaced.
int ReplaceWhole(ReplacedFile* file, const std::string& text, int tries);

// How long a held file may refuse its replacement before it is taken for
// stale: more than a reader takes, and the publisher's retry after a failure.
constexpr uint64_t HeldReplacementMilliseconds = 2000;
// The pause between tries of the move.
constexpr uint32_t ReplacePauseMilliseconds = 10;
