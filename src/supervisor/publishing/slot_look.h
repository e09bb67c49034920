// What a reader of the slots' record concludes of each slot by looking at the
// program it names and the slot's settings: one decision for "-s" and for
// the "MetricsFile" that the service writes, so that the two never tell a
// slot's state apart. A program with "Restart" no that ended while no one
// looked (the exit monitor passes such slots by) is seen so by both.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "status/status_decision.h"
#include "status/status_record.h"

struct ProcessProbe {
    Liveness liveness;
    std::optional<uint32_t> exitCode;  // of a program that has ended
};

// Whether the process of that id is the one created at creation (any, for
// 0), and how it fares. running: the processes that run, when the system
// could list them (null: the process is opened); only those not among them
// are opened, to tell an ended program (whose object the service's handle
// keeps) and its exit code from one that is gone.
ProcessProbe ProbeProcess(uint32_t pid, uint64_t creation, const std::vector<os::RunningProcess>* running);

// The slot's state, from its entry, a look at its program and, for a program
// that ended, its section's "DoneExitCodes" and "Restart". writerAlive: the
// service that wrote the record still runs. settings: a read of the INI that
// a caller made for every slot, or ConfigSnapshot{} to look the keys up.
SlotLook LookAtSlot(const SlotEntry& entry, bool writerAlive, const std::vector<os::RunningProcess>* running,
                    const ConfigSnapshot& settings);
