// The bounds a slot's program runs within: its priority class and its
// processors, set on the new process while it is still suspended (Wine
// ignores a class passed to CreateProcessA, while SetPriorityClass works),
// and the memory limit of its job (slot_job.h).
#pragma once

#include <cstdint>

#include "config/launch_digest.h"
#include "platform/platform.h"

struct LaunchBounds {
    uint32_t priorityClass;  // a priority class other than normal; 0 for none
    uint32_t processors;     // the affinity mask; 0 for every processor
    uint32_t memoryLimit;    // bytes; 0 for none
};

// "Priority", "Processors" and "MemoryLimit" of the slot's section, or of
// "Settings" where the section does not set them, from the sections the
// launch read. A value the launch will not apply is logged and read as unset.
LaunchBounds ReadLaunchBounds(int slot, const LaunchSections& read);

// Whether the program is to be created suspended for its bounds.
bool BoundsAnything(const LaunchBounds& bounds);

// The priority and processors of the suspended process. A failure is
// logged, and the program runs as without the key.
void ApplyProcessBounds(int slot, const LaunchBounds& bounds, os::Handle process);
