// A program's end by itself, for the monitor and the watch alike: noted,
// decided, emptied, in one order, so that the two cannot tell one end apart.
#include "supervisor/watch/run_end.h"

#include "config/config.h"
#include "supervisor/launch/launch.h"
#include "supervisor/launch/slot_end.h"
#include "supervisor/slots/process_table.h"

namespace {

// From the platform's creation and exit times; from the ticks where those
// are unknown.
uint64_t RunMilliseconds(const SlotRecord& record, uint64_t now) {
    if (record.launchTime != 0 && record.lastExitTime >= record.launchTime)
        return (record.lastExitTime - record.launchTime) / 10000;
    return now - record.launchTick;
}

}  // namespace

RunEnd EndRun(int slot, uint32_t exitCode, bool guarded, uint64_t now) {
    const SlotRecord& record = Slot(slot);
    NoteEnd(slot, exitCode);
    char section[TextRoom];
    FormatSlotSection(slot, section);
    RunEnd end{};
    bool restart = true;
    if (guarded) {
        end.run = RunMilliseconds(record, now);
        end.settings = SlotGuardSettings(section);
        restart = GetConfigFlag(section, "Restart");
    }
    end.done = EndsDone(section, restart, exitCode);
    end.decision = guarded ? DecideAfterEnd(restart && !end.done, end.run, record.failedStarts, end.settings, now)
                           : GuardDecision{Relaunch::Leave, 0, record.failedStarts, 0};
    EmptySlot(slot);
    NoteRelaunch(slot, end.decision.failedStarts, end.decision.at);
    if (end.done) NoteDone(slot);
    return end;
}
