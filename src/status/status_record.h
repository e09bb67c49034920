// The status file's record: what the service knows of itself and of each
// slot that is configured or holds a program, as the supervisor writes it and
// the administration side reads it back. Encoding and decoding are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The slot's state as the supervisor last recorded it; whether its program
// still runs is for the reader to find out.
enum class RecordedState : char {
    Empty = 'e',     // no program: the launch failed or the slot was stopped
    Running = 'r',   // holds a program, which may have ended unnoticed since
    Ended = 'x',     // its program was seen to have ended, not relaunched yet
    Stopping = 's',  // a stop is under way
    Waiting = 'w',   // a relaunch is pending at nextLaunchTime
    Starting = 'g',  // holds a program that a launch loop waits to be ready
    Done = 'd',      // no program: the last one ended with a done code
    Unhealthy = 'u', // holds a program found not alive ("AliveWhen"), which is being restarted
};

// Times are FILETIME counts (100 ns since 1601, UTC); 0 where none applies.
struct SlotEntry {
    int slot;
    RecordedState state;
    uint32_t pid;          // the program it holds, 0 when empty
    uint64_t launchTime;   // the creation time of the program it holds or last held
    uint32_t launchCount;  // launches into the slot since the service started
    bool exited;           // lastExitCode and lastExitTime are set
    uint32_t lastExitCode;
    uint64_t lastExitTime;
    uint64_t nextLaunchTime;  // a pending relaunch
    uint64_t readyTime;       // when the program it holds or last held was seen ready
    std::string commandLine;  // as last read for a launch of the slot
    // Fields added later, each with its default, after the command line
    // here and before it in the file.
    uint64_t nextPlannedTime = 0;  // the next planned restart of the program it holds
    uint32_t plannedRestarts = 0;  // restarts as planned since the service started
    uint32_t memoryRestarts = 0;   // restarts above its memory mark since the service started
    // What its last launch read (launch_digest.h): empty before any.
    std::string launchDigest = {};
    std::string launchParts = {};
};

struct StatusRecord {
    uint32_t servicePid;  // the service's own process, which wrote the record
    uint64_t serviceStart;
    uint64_t writtenAt;
    std::vector<SlotEntry> slots;  // in slot order
    // The "Settings" that the service read at its start (launch_digest.h).
    std::string settingsDigest = {};
    std::string settingsParts = {};
};

// Text lines, CR LF ended: a heading with the format's version, the service,
// one line per slot and a closing line that counts them, so a cut file or a
// foreign one does not decode.
std::string EncodeStatus(const StatusRecord& record);
// False, leaving *record unspecified, for anything EncodeStatus did not make.
bool DecodeStatus(std::string_view text, StatusRecord* record);
