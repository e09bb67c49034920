// What a reader of the status file concludes: the state of each slot from the
// record and from a look at the live process, and the exit status of "-s".
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "status/status_record.h"

enum class SlotShown { Running, Ended, Waiting, Empty, Orphaned, Starting, Done, Unhealthy };

const char* SlotShownName(SlotShown state);  // "running", "ended", ...

// What a look at a recorded process found. Alive and Ended: the same process
// (its creation time matches the record); Gone: no process of that id, or
// one with another creation time (ids are reused fast); Unknown: the process
// could not be opened (no access), so the record's word stands.
enum class Liveness { Alive, Ended, Gone, Unknown };

// writerAlive: the service process that wrote the record still runs.
// doneExit: the exit code known of the slot's last program (from the record
// or from the process) is one after which the slot is done (IsDoneExit), so
// that an end the service has not noticed, or a "Restart" no slot that no
// one looks at, shows as done and not as ended.
SlotShown DecideSlotState(const SlotEntry& entry, Liveness program, bool writerAlive, bool doneExit);

// What a look at a slot decided (LookAtSlot, which the status readers share).
struct SlotLook {
    SlotShown state;
    std::optional<uint32_t> exitCodeSeen;  // read from a program that ended unnoticed
};

// The one rule of a slot's health: null when a slot shown in this state
// counts as healthy (running, starting, done), otherwise why it does not, as
// a reader is told it. The exit status of "-s", the JSON's healthy and why,
// and the metrics' quorvane_slot_healthy all ask it, so a state added later
// is judged once, here.
const char* WhyNotHealthy(SlotShown state);

// The init-script convention: 0 when the service is up and every slot shown
// is healthy (WhyNotHealthy); 2 when it is up and some slot is not; 3 when it is not up;
// 1 when it is up but the slots cannot be told (no usable status file).
int StatusExitCode(bool serviceUp, bool slotsKnown, const std::vector<SlotShown>& slots);

// Up: the manager reports RUNNING or PAUSED and the process it names runs.
bool ServiceIsUp(uint32_t managerState, bool processAlive);

// The manager's name of a service state ("RUNNING", ...), "UNKNOWN" for
// any other number.
const char* ServiceStateName(uint32_t state);
