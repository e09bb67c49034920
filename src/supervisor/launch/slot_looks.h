// The launch's step that reads what the looks' thread watches in a slot:
// its planned restarts ("RestartEvery", "RestartAt"), its sign of life
// ("AliveWhen", "AliveTimeout", "AliveEvery") and its memory mark
// ("RestartAboveMemory", "MemoryCheckSeconds"), in one read of the slot's
// section and of "Settings".
#pragma once

#include <cstdint>
#include <vector>

#include "config/launch_digest.h"
#include "supervisor/slots/slot_record.h"

struct SlotLooks {
    uint64_t everyMilliseconds;  // 0: none
    std::vector<int> times;      // "RestartAt"; none when empty
    SlotAlive alive;             // kind None: no sign looked for
    uint64_t memoryMark;         // "RestartAboveMemory" in bytes, 0: none
    uint32_t memoryPeriod;       // "MemoryCheckSeconds" in milliseconds
};

// Reads the slot's keys before the launch, from the sections it read, so
// that its capture can be told what line to count; a value that cannot be
// read is logged and looks for nothing.
void ReadSlotLooks(int slot, const LaunchSections& read, SlotLooks* looks);
// Notes them in the record of the program just filled in. The caller holds
// the slot's lock.
void ApplySlotLooks(int slot, const SlotLooks& looks);
