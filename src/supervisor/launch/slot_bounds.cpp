#include "supervisor/launch/slot_bounds.h"

#include "config/config.h"
#include "config/slot_bounds.h"
#include "log/log.h"

namespace {

uint32_t PriorityClassOf(ProgramPriority priority) {
    switch (priority) {
        case ProgramPriority::Idle: return os::IDLE_PRIORITY_CLASS;
        case ProgramPriority::BelowNormal: return os::BELOW_NORMAL_PRIORITY_CLASS;
        case ProgramPriority::AboveNormal: return os::ABOVE_NORMAL_PRIORITY_CLASS;
        case ProgramPriority::High: return os::HIGH_PRIORITY_CLASS;
        case ProgramPriority::Normal: break;
    }
    return 0;  // as launched
}

uint32_t ReadPriorityOf(int slot, const char* value) {
    ProgramPriority priority = ProgramPriority::Normal;
    switch (ReadPriority(value, &priority)) {
        case BoundReading::Refused:
            WriteLogf("Priority of process %d is Realtime, which is refused: a program at realtime priority can "
                      "hang the machine; it runs at Normal",
                      slot);
            break;
        case BoundReading::Unreadable:
            WriteLogf("Priority of process %d is \"%s\", none of Idle, BelowNormal, Normal, AboveNormal and High: "
                      "it runs at Normal",
                      slot, value);
            break;
        case BoundReading::Set:
        case BoundReading::Unset:
            break;
    }
    return PriorityClassOf(priority);
}

// The processors named that the machine has; 0 (every processor) when it
// has none of them or they cannot be learnt (logged).
uint32_t ReadProcessorsOf(int slot, const char* value) {
    uint32_t named = 0;
    switch (ReadProcessors(value, &named)) {
        case BoundReading::Refused:
            WriteLogf("Processors of process %d are \"%s\", past processor 31, which a 32-bit service cannot "
                      "set: it runs on every processor",
                      slot, value);
            return 0;
        case BoundReading::Unreadable:
            WriteLogf("Processors of process %d are \"%s\", not processor numbers and ranges such as 0-3,6: "
                      "it runs on every processor",
                      slot, value);
            return 0;
        case BoundReading::Unset:
            return 0;
        case BoundReading::Set:
            break;
    }
    uint32_t own = 0, machine = 0;
    if (!os::GetOwnAffinityMasks(&own, &machine)) {
        uint32_t error = os::GetLastError();
        WriteLogf("Process %d runs on every processor: GetProcessAffinityMask failed, error code = %d", slot,
                  static_cast<int>(error));
        return 0;
    }
    // Those the machine lacks are left out: the platform refuses a mask
    // that holds one.
    if ((named & machine) == 0)
        WriteLogf("Processors of process %d are \"%s\", none of this machine's (%s): it runs on every processor",
                  slot, value, FormatProcessors(machine).c_str());
    return named & machine;
}

uint32_t ReadMemoryLimitOf(int slot, const char* value) {
    uint32_t bytes = 0;
    switch (ReadMemoryLimit(value, &bytes)) {
        case BoundReading::Refused:
            WriteLogf("MemoryLimit of process %d is \"%s\", 4 GiB or more, which a 32-bit service cannot set: "
                      "it runs without a limit",
                      slot, value);
            break;
        case BoundReading::Unreadable:
            WriteLogf("MemoryLimit of process %d is \"%s\", not a size such as 512M or 2G: it runs without a limit",
                      slot, value);
            break;
        case BoundReading::Set:
        case BoundReading::Unset:
            break;
    }
    return bytes;
}

}  // namespace

LaunchBounds ReadLaunchBounds(int slot, const LaunchSections& read) {
    static constexpr ConfigKey Keys[] = {"Priority", "Processors", "MemoryLimit"};
    char values[3][TextRoom];
    SlotConfigTextsFrom(slot, read.slot.fits ? &read.slot.lines : nullptr,
                        read.settings.fits ? &read.settings.lines : nullptr, Keys, 3, values);
    LaunchBounds bounds{};
    bounds.priorityClass = ReadPriorityOf(slot, values[0]);
    bounds.processors = ReadProcessorsOf(slot, values[1]);
    bounds.memoryLimit = ReadMemoryLimitOf(slot, values[2]);
    return bounds;
}

bool BoundsAnything(const LaunchBounds& bounds) {
    return bounds.priorityClass != 0 || bounds.processors != 0 || bounds.memoryLimit != 0;
}

void ApplyProcessBounds(int slot, const LaunchBounds& bounds, os::Handle process) {
    if (bounds.priorityClass != 0 && !os::SetPriorityClass(process, bounds.priorityClass)) {
        uint32_t error = os::GetLastError();
        WriteLogf("Process %d runs at normal priority: SetPriorityClass failed, error code = %d", slot,
                  static_cast<int>(error));
    }
    if (bounds.processors != 0 && !os::SetProcessAffinityMask(process, bounds.processors)) {
        uint32_t error = os::GetLastError();
        WriteLogf("Process %d runs on every processor: SetProcessAffinityMask failed, error code = %d", slot,
                  static_cast<int>(error));
    }
}
