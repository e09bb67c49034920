/*
 * Compares what the service recorded at each slot's launch with what the INI gives now, and turns
 * the differences into steps, then into text. PlanEdits works from its arguments alone and touches
 * no process or file. PlanLines words the finished plan, calling StepLine for each step, so the
 * text follows the order of the steps.
 */
#include "admin/apply_plan.h"

#include "config/slot_rules.h"

namespace {

// A slot's record holds or is about to hold a program: a stop is under way,
// or a relaunch is due.
bool Holds(const SlotEntry& entry) {
    switch (entry.state) {
    case RecordedState::Running:
    case RecordedState::Ended:
    case RecordedState::Stopping:
    case RecordedState::Waiting:
    case RecordedState::Starting:
    case RecordedState::Unhealthy:
        return true;
    case RecordedState::Empty:
    case RecordedState::Done:
        break;
    }
    return false;
}

// A part as the administrator finds it in the INI.
std::string PartName(const std::string& part, int slot) {
    // ChangedParts gives section names without a number: for slot 3, "[Process]" becomes
    // "[Process3]". Other parts pass through as they are.
    if (part == "[Process]") return "[Process" + std::to_string(slot) + "]";
    if (part == "[ProcessEnvironment]") return "[Process" + std::to_string(slot) + " Environment]";
    return part;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// Walks the slots and the records side by side. The index into status.slots only moves forward, so
// the records must be in ascending slot order: with 5 before 3, slot 3 would seem to have no
// record.
EditPlan PlanEdits(const StatusRecord& status, const std::vector<SlotInIni>& slots, const LaunchDigest& settings) {
    EditPlan plan;
    size_t next = 0;
    for (int slot = 0; slot < SlotCount && slot < static_cast<int>(slots.size()); ++slot) {
        while (next < status.slots.size() && status.slots[next].slot < slot) ++next;
        const SlotEntry* entry = next < status.slots.size() && status.slots[next].slot == slot ? &status.slots[next] : nullptr;
        const SlotInIni& now = slots[slot];
        bool holds = entry != nullptr && Holds(*entry);
        if (!now.configured) {
            if (holds) plan.steps.push_back(EditStep{slot, EditAction::Stop, {}, {}});
            continue;
        }
        // A launch without a digest (one whose settings changed while it read
        // them) counts as changed.
        if (entry != nullptr && !entry->launchDigest.empty() && entry->launchDigest == now.digest.digest) {
            // The state is not looked at here: a slot that is Done under the same settings is not
            // started again.
            ++plan.unchanged;
            continue;
        }
        EditStep step{slot, holds ? EditAction::Restart : EditAction::Start, {}, now.digest.digest};
        // Holding implies a record, so entry is not null here.
        if (holds)
            for (const std::string& part : ChangedParts(entry->launchParts, now.digest.parts))
                step.changed.push_back(PartName(part, slot));
        plan.steps.push_back(step);
    }
    if (status.settingsDigest != settings.digest)
        plan.serviceChanged = ChangedParts(status.settingsParts, settings.parts);
    // Keeps the list from being empty when the digests differ but no part does, since PlanLines
    // leaves out the restart line for an empty list.
    if (status.settingsDigest != settings.digest && plan.serviceChanged.empty()) plan.serviceChanged.push_back("settings");
    return plan;
}

std::string StepLine(const EditStep& step) {
    std::string slot = std::to_string(step.slot);
    switch (step.action) {
    case EditAction::Restart:
        return "restart " + slot + ": " + (step.changed.empty() ? "settings" : Joined(step.changed)) + " changed";
    case EditAction::Start:
        return "start " + slot;
    case EditAction::Stop:
        return "stop " + slot;
    }
    return {};
}

std::vector<std::string> PlanLines(const EditPlan& plan) {
    std::vector<std::string> lines;
    for (const EditStep& step : plan.steps) lines.push_back(StepLine(step));
    // Added even when there are no steps, so the result is never empty.
    lines.push_back("unchanged: " + std::to_string(plan.unchanged) + (plan.unchanged == 1 ? " slot" : " slots"));
    if (!plan.serviceChanged.empty())
        lines.push_back("restart the service to apply: " + Joined(plan.serviceChanged) +
                        " changed, which the service reads only at its start");
    return lines;
}
