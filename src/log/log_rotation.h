// When the service's log is rotated and which copies a rotation moves. Pure,
// so that the writer (log_file.cpp) only carries it out.
//
// Copies are numbered: LOG.1 the newest, LOG.N the oldest. A rotation moves
// each copy one number up, up to the first number that is free or to the
// copy numbered "LogKeep", which the one below it replaces; then LOG becomes
// LOG.1 and the next entry begins a fresh LOG.
#pragma once

#include <cstddef>
#include <cstdint>

// The most copies kept: a rotation may look for and rename each of them.
constexpr int MostLogKeep = 999;

// "LogMaxBytes" as a limit, 0 for none (0 or less as configured); "LogKeep"
// as a count of copies from 0 to MostLogKeep.
uint64_t LogLimit(int32_t configured);
int LogKeep(int32_t configured);

// How many of the entries, of the sizes given in the order they are written,
// go into a file of fileSize before it is rotated: all of them when they fit
// within limit, or when limit is 0; otherwise those that fit, and at least
// one into an empty file, so that an entry longer than the limit is written
// whole, alone in a file of its own.
size_t EntriesBeforeRotation(uint64_t fileSize, uint64_t limit, const size_t sizes[], size_t count);

// The number up to which a rotation moves the copies: LOG.n goes to LOG.n+1
// for n from the result - 1 down to 1, then LOG to LOG.1. firstMissing is the
// lowest n from 1 to keep whose copy is missing, or 0 when every one is
// there; keep is at least 1 (with 0 the log is deleted instead).
//
// Moving only up to the first free number means that a rotation which fails
// at its last move (the log held open by a reader) and is tried again at
// every entry does not push the older copies on each try: the second try
// finds LOG.1 free and moves nothing else.
int RotationTop(int keep, int firstMissing);
