// What the looks' thread watches is read at each launch, like every setting
// of the slot, and its due times worked out once, here, by the pure rules of
// config/restart_plan.h; the thread only compares them with the clock.
#include "supervisor/launch/slot_looks.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/memory_mark.h"
#include "config/restart_plan.h"
#include "config/slot_readiness.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "supervisor/slots/process_table.h"

namespace {


uint32_t Milliseconds(const char* text) {
    int32_t value = ReadInteger(text);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void ReadAlive(int slot, const char* sign, const char* timeout, const char* every, SlotAlive* alive) {
    *alive = SlotAlive{};
    if (sign[0] == '\0') return;
    ReadyRule rule = ParseAliveWhen(sign);
    if (rule.kind == ReadyKind::Invalid) {
        WriteLogf("AliveWhen '%s' of process %d is not a sign of life: none is looked for", sign, slot);
        return;
    }
    alive->kind = rule.kind;
    alive->port = static_cast<uint16_t>(rule.port);
    std::string text = rule.kind == ReadyKind::File ? AbsolutePath(FolderOf(ModulePath), rule.text) : rule.text;
    std::snprintf(alive->text, sizeof alive->text, "%s", text.c_str());
    alive->timeout = Milliseconds(timeout);
    alive->every = Milliseconds(every);
    // A look that nothing could pass, or looks without a pause between them.
    if (alive->timeout == 0) alive->timeout = 1;
    if (alive->every == 0) alive->every = 1;
}

// A mark that cannot be read marks nothing, a period that cannot be read is
// the default. The period holds without a mark too: the "MetricsFile" reads
// the slot's figures that often.
void ReadMemoryMarkOf(int slot, const char* mark, const char* period, SlotLooks* looks) {
    looks->memoryMark = 0;
    looks->memoryPeriod = DefaultCheckMilliseconds;
    if (!ReadMemoryMark(mark, &looks->memoryMark)) {
        WriteLogf("RestartAboveMemory '%s' of process %d is not a size (512M, 2G): no restart is made by it", mark,
                  slot);
        looks->memoryMark = 0;
    }
    if (!ReadCheckSeconds(period, &looks->memoryPeriod)) {
        WriteLogf("MemoryCheckSeconds '%s' of process %d is not a whole number of seconds from 1 to 86400: its "
                  "memory is looked at every 10 s",
                  period, slot);
        looks->memoryPeriod = DefaultCheckMilliseconds;
    }
}

}  // namespace

void ReadSlotLooks(int slot, const LaunchSections& read, SlotLooks* looks) {
    static constexpr ConfigKey Keys[] = {"RestartEvery", "RestartAt",          "AliveWhen",         "AliveTimeout",
                                         "AliveEvery",   "RestartAboveMemory", "MemoryCheckSeconds"};
    constexpr int Count = static_cast<int>(sizeof Keys / sizeof Keys[0]);
    char values[Count][TextRoom];
    SlotConfigTextsFrom(slot, read.slot.fits ? &read.slot.lines : nullptr,
                        read.settings.fits ? &read.settings.lines : nullptr, Keys, Count, values);
    const char* every = values[0];
    const char* at = values[1];
    looks->everyMilliseconds = 0;
    looks->times.clear();
    if (every[0] != '\0' && !ReadDuration(every, &looks->everyMilliseconds))
        WriteLogf("RestartEvery '%s' of process %d is not a duration: no restart is planned by it", every, slot);
    if (at[0] != '\0' && !ReadTimesOfDay(at, &looks->times))
        WriteLogf("RestartAt '%s' of process %d is not a list of times of day: no restart is planned by it", at,
                  slot);
    ReadAlive(slot, values[2], values[3], values[4], &looks->alive);
    ReadMemoryMarkOf(slot, values[5], values[6], looks);
}

void ApplySlotLooks(int slot, const SlotLooks& looks) {
    const SlotRecord& record = Slot(slot);
    SlotPlan plan{};
    plan.after = record.plan.after;
    if (looks.everyMilliseconds != 0) {
        plan.everyMilliseconds = looks.everyMilliseconds;
        plan.everyDue = EveryDue(record.launchTick, looks.everyMilliseconds);
    }
    if (!looks.times.empty()) {
        for (int minutes : looks.times) plan.times[plan.timeCount++] = static_cast<uint16_t>(minutes);
        const uint64_t launched = record.launchTime != 0 ? record.launchTime : os::GetSystemTimeAsFileTime();
        const uint64_t after = plan.after > launched ? plan.after : launched;
        if (!NextTimeOfDay(looks.times, after, LocalOffsetOfMachine, &plan.atDue)) {
            plan.atDue = 0;
            WriteLogf("RestartAt of process %d: the local time cannot be told, no restart is planned by it", slot);
        }
    }
    NotePlan(slot, plan);
    NoteAlive(slot, looks.alive);
    NoteMemoryMark(slot, looks.memoryMark, looks.memoryPeriod, os::GetTickCount64());
}
