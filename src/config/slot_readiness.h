// What a slot's "ReadyWhen" and "DoneExitCodes" mean, as the launch, the
// watch, the monitor, "-s" and "-t" all read them. Pure: nothing here reads
// the configuration, waits or logs.
#pragma once

#include <cstdint>
#include <string>

enum class ReadyKind {
    None,     // no readiness: the launch loop waits "PauseStart"
    Port,     // a socket listens on TCP port `port` of this machine
    File,     // `text` (a path) exists, written after the launch
    Exited,   // the program ended with exit code 0
    Output,   // a line of the program's captured output holds `text`
    Invalid,  // none of the forms: read as None, reported by "-t"
};

struct ReadyRule {
    ReadyKind kind;
    uint32_t port;     // Port: 1 to 65535
    std::string text;  // File: the path as written; Output: the text looked for
};

// "", "port:N", "file:PATH", "exited" or "output:TEXT"; the form's name in
// any ASCII case, PATH and TEXT as they stand and not empty.
ReadyRule ParseReadyWhen(const char* value);

// "AliveWhen": the forms of "ReadyWhen" but "exited", which is no sign of
// life (Invalid).
ReadyRule ParseAliveWhen(const char* value);

// The exit codes after which a slot's program is done.
constexpr int MaxDoneCodes = 32;
struct DoneCodes {
    uint32_t codes[MaxDoneCodes];
    int count;
};

// Decimal numbers separated by commas, blanks around them allowed; a negative
// one (down to -2147483648) is the exit code of the same 32 bits, as Windows
// reports -1 as 4294967295. Returns false when any entry is not such a
// number or there are more than MaxDoneCodes; the entries that are count
// all the same. *bad: the first entry that is not, when given.
bool ParseDoneExitCodes(const char* value, DoneCodes* codes, std::string* bad = nullptr);

// Whether a program that ended with exitCode is done: its code is one of the
// slot's, or the slot does not ask to be relaunched ("Restart" no) and the
// program ended with 0.
bool IsDoneExit(bool restart, uint32_t exitCode, const DoneCodes& codes);
