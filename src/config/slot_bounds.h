// What a slot's "Priority", "Processors" and "MemoryLimit" mean, as the
// launch and "-t" both read them. Pure: nothing here reads the
// configuration, asks the platform or logs.
#pragma once

#include <cstdint>
#include <string>

enum class BoundReading {
    Unset,       // empty: the program runs as without the key
    Set,         // a value the launch applies
    Unreadable,  // not a value of the key's form: run as if unset
    Refused,     // of the form, but one the service will not apply: run as if unset
};

enum class ProgramPriority { Idle, BelowNormal, Normal, AboveNormal, High };

// Idle, BelowNormal, Normal, AboveNormal or High, in any ASCII case, blanks
// around allowed. Realtime is refused: a program that spins at realtime
// priority can starve the machine's own input and disk threads. *priority
// is Normal unless Set.
BoundReading ReadPriority(const char* value, ProgramPriority* priority);
const char* PriorityName(ProgramPriority priority);

// Processor numbers and ranges separated by commas ("0-3,6"), blanks around
// each allowed, a range's first number at most its last. A 32-bit process's
// mask covers processors 0 to 31: a number past 31 is refused. *mask (the
// processors named, bit n for processor n) is 0 unless Set.
BoundReading ReadProcessors(const char* value, uint32_t* mask);
// The processors of mask as ReadProcessors reads them: "0-3,6"; "" for none.
std::string FormatProcessors(uint32_t mask);

// A size (ReadSize of size_reading.h); 0 is no limit, as the empty text.
// The limit's field holds less than 4 GiB in a 32-bit process: a larger
// size is refused. *bytes is 0 unless Set.
BoundReading ReadMemoryLimit(const char* value, uint32_t* bytes);
