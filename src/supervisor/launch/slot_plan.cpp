// Planned restarts are read at each launch, like every setting of the slot,
// and their due times worked out once, here, by the pure rules of
// config/restart_plan.h; the looks' thread only compares them with the clock.
#include "supervisor/launch/slot_plan.h"

#include <vector>

#include "config/config.h"
#include "config/memory_mark.h"
#include "config/restart_plan.h"
#include "log/log.h"
#include "platform/platform.h"
#include "supervisor/slots/process_table.h"

namespace {

bool PlatformOffsetAt(uint64_t moment, int* offsetMinutes) {
    os::SystemTime local{};
    return os::LocalTimeOf(moment, &local, offsetMinutes) != 0;
}

// The memory mark of the program just filled in; a mark that cannot be read
// marks nothing, a period that cannot be read is the default.
void MarkSlotMemory(int slot, const char* markText, const char* periodText) {
    uint64_t mark = 0;
    if (!ReadMemoryMark(markText, &mark)) {
        WriteLogf("RestartAboveMemory '%s' of process %d is not a size (512M, 2G): no restart is made by it",
                  markText, slot);
        mark = 0;
    }
    // The period holds without a mark too: the "MetricsFile" reads the
    // slot's figures that often.
    uint32_t period = DefaultCheckMilliseconds;
    if (!ReadCheckSeconds(periodText, &period)) {
        WriteLogf("MemoryCheckSeconds '%s' of process %d is not a whole number of seconds from 1 to 86400: its "
                  "memory is looked at every 10 s",
                  periodText, slot);
        period = DefaultCheckMilliseconds;
    }
    NoteMemoryMark(slot, mark, period, os::GetTickCount64());
}

}  // namespace

void PlanSlotRestarts(int slot) {
    const SlotRecord& record = Slot(slot);
    SlotPlan plan{};
    plan.after = record.plan.after;
    static constexpr ConfigKey Keys[] = {"RestartEvery", "RestartAt", "RestartAboveMemory", "MemoryCheckSeconds"};
    char values[4][TextRoom];
    GetSlotConfigTexts(slot, Keys, 4, values);
    MarkSlotMemory(slot, values[2], values[3]);
    const char* every = values[0];
    const char* at = values[1];
    uint64_t milliseconds = 0;
    if (every[0] != '\0') {
        if (ReadDuration(every, &milliseconds)) {
            plan.everyMilliseconds = milliseconds;
            plan.everyDue = EveryDue(record.launchTick, milliseconds);
        } else
            WriteLogf("RestartEvery '%s' of process %d is not a duration: no restart is planned by it", every, slot);
    }
    std::vector<int> times;
    if (at[0] != '\0') {
        if (!ReadTimesOfDay(at, &times)) {
            WriteLogf("RestartAt '%s' of process %d is not a list of times of day: no restart is planned by it", at,
                      slot);
        } else {
            for (int minutes : times) plan.times[plan.timeCount++] = static_cast<uint16_t>(minutes);
            const uint64_t launched = record.launchTime != 0 ? record.launchTime : os::GetSystemTimeAsFileTime();
            const uint64_t after = plan.after > launched ? plan.after : launched;
            if (!NextTimeOfDay(times, after, PlatformOffsetAt, &plan.atDue)) {
                plan.atDue = 0;
                WriteLogf("RestartAt of process %d: the local time cannot be told, no restart is planned by it", slot);
            }
        }
    }
    NotePlan(slot, plan);
}
