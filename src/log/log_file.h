// The log's file, for log.cpp: a run of entries appended at once, the file
// rotated on the way by a writer that holds the writers' mutex. Under LogLock.
#pragma once

#include <cstddef>

// Appends the entries that lie one after another in data, of the sizes given.
// With rotating (the caller holds the writers' mutex) and a limit set, the
// file is rotated first wherever the next entry would take it past the
// limit. A rotation that cannot be made leaves the rest of the entries in the
// current file, followed by an entry that says why, once until a rotation
// succeeds; data has room for LogEntryRoom bytes after its entries for it.
// Returns how many of the entries are in the file: all of them, or those
// before an append that failed.
size_t AppendLogEntries(char* data, const size_t sizes[], size_t count, bool rotating);
