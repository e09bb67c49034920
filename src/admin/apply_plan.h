// What "-a" does to each slot, decided from the status the service published
// and the INI now on disk: a pure decision, so that it can be shown first
// ("-a plan") and tested as a table.
#pragma once

#include <string>
#include <vector>

#include "config/launch_digest.h"
#include "status/status_record.h"

enum class EditAction {
    Restart,  // it holds a program launched with other settings
    Start,    // configured, holding none, and not launched with these settings
    Stop,     // holds a program, but is no longer configured
};

struct EditStep {
    int slot;
    EditAction action;
    std::vector<std::string> changed;  // Restart: the parts that changed, as the INI names them
    std::string digest;                // Restart, Start: what the launch will record
};

// A slot as the INI on disk has it.
struct SlotInIni {
    bool configured = false;
    LaunchDigest digest;  // when configured
};

struct EditPlan {
    std::vector<EditStep> steps;  // in slot order
    int unchanged = 0;            // configured slots left as they are
    // "Settings" keys read at the service's start that changed: applied by a
    // restart of the service only.
    std::vector<std::string> serviceChanged;
};

// slots: SlotCount entries, by slot.
EditPlan PlanEdits(const StatusRecord& status, const std::vector<SlotInIni>& slots, const LaunchDigest& settings);

// "restart 3: CommandLine, [Process3 Environment] changed", "start 12", "stop 40".
std::string StepLine(const EditStep& step);
// The lines of the whole plan: the steps, the unchanged count, the service's
// settings that need its restart.
std::vector<std::string> PlanLines(const EditPlan& plan);
