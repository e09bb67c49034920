// "-a" and "-a plan": the INI now on disk against what each running program
// was launched with (the launch digests of the status file). A slot whose
// digest changed is restarted, a new one started, a removed one stopped, one
// at a time in slot order through the restart controls that "-b n" sends,
// each waited for until the status file shows it done.
//
// Two runs take turns on a named mutex, and each reads the status again
// once it has its turn and before each step: a step that another run (or a
// "-b n") has already done is not done twice.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/apply_plan.h"
#include "admin/status_file.h"
#include "config/config.h"
#include "config/ini_text.h"
#include "config/launch_digest.h"
#include "config/restart_controls.h"
#include "config/sha256.h"
#include "config/slot_rules.h"
#include "log/console_failure.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "status/status_decision.h"

namespace {

constexpr uint32_t PollMilliseconds = 100;
// How long a run waits for another to finish.
constexpr uint32_t TurnMilliseconds = 10 * 60 * 1000;
// How long a status file of the service's run takes to appear after its start.
constexpr uint32_t StatusWaitMilliseconds = 5000;
// Beyond a step's own waits (its stop's "PauseEnd", its "PauseStart", its
// readiness): the stop's wait for the termination (5 s at most), the
// control's answer, a slow launch, the status file's publication.
constexpr uint32_t StepMarginMilliseconds = 40000;

void Print(const std::string& line) {
    std::string text = line + "\r\n";
    os::WriteStandardOutput(text.data(), text.size());
}

// The mutex's name, as the log's: a hash of the service's name, which a
// backslash or any other character may not break.
void FormatTurnName(const char* serviceName, char (&name)[64]) {
    uint64_t hash = 14695981039346656037ull;
    for (const char* at = serviceName; *at; ++at) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        hash = (hash ^ c) * 1099511628211ull;
    }
    std::snprintf(name, sizeof name, "Global\\quorvane-apply-%016llx", static_cast<unsigned long long>(hash));
}

// The run's turn, or null (said) when it could not be had.
os::Handle TakeTurn(const char* serviceName) {
    char name[64];
    FormatTurnName(serviceName, name);
    os::Handle turn = os::CreateMutexExA(name, 0, os::SYNCHRONIZE);
    if (turn == nullptr) {
        SayFailure("cannot make the lock that runs of -a share", os::GetLastError());
        return nullptr;
    }
    uint32_t waited = os::WaitForSingleObject(turn, 0);
    if (waited == os::WAIT_TIMEOUT) {
        Print("waiting for another run of -a to finish");
        waited = os::WaitForSingleObject(turn, TurnMilliseconds);
    }
    // Abandoned, it is ours all the same: the run before ended unfinished.
    if (waited == os::WAIT_OBJECT_0 || waited == os::WAIT_ABANDONED) return turn;
    if (waited == os::WAIT_TIMEOUT)
        SayProblem("another run of -a did not finish within 10 minutes: nothing applied");
    else
        SayFailure("cannot wait for another run of -a: nothing applied", os::GetLastError());
    os::CloseHandle(turn);
    return nullptr;
}

void GiveTurn(os::Handle turn) {
    if (turn == nullptr) return;
    // Closed while owned, it would keep the next run waiting until this
    // process ends: a failed release is tried again.
    if (!os::ReleaseMutex(turn)) os::ReleaseMutex(turn);
    os::CloseHandle(turn);
}

// The status of the service's present run; false (said) when there is none.
bool ReadServiceStatus(uint32_t pid, StatusRecord* record, bool say) {
    uint64_t until = os::GetTickCount64() + StatusWaitMilliseconds;
    for (;;) {
        bool read = ReadStatusFile(record, nullptr);
        if (read && record->servicePid == pid) return true;
        if (os::GetTickCount64() >= until) break;
        os::Sleep(PollMilliseconds);
    }
    std::string why;
    if (say && !ReadStatusFile(record, &why)) {
        SayWhyNoStatus(why);
        return false;
    }
    if (say) SayProblem("the status file " + std::string(StatusPath) + " is not the running service's: nothing applied");
    return false;
}

// A section as the file's own text has it, as the section's lookup would
// return it: empty for a missing one, not fitting past its room.
SectionLines LinesInText(const IniText& text, const char* name) {
    SectionLines lines;
    size_t room = 0;
    for (const IniSection& section : text.sections)
        if (SameIniName(section.name, name)) {
            for (const IniEntry& entry : section.entries)
                if (!entry.text.empty()) lines.lines.push_back(entry.text), room += entry.text.size() + 1;
            break;
        }
    if (room >= SectionRoom - 2) lines = SectionLines{false, {}};
    return lines;
}

LaunchSections SlotInText(const IniText& text, int slot) {
    LaunchSections sections;
    char name[TextRoom];
    sections.settings = LinesInText(text, "Settings");
    sections.environment = LinesInText(text, "Environment");
    FormatSlotSection(slot, name);
    sections.slot = LinesInText(text, name);
    FormatEnvironmentSection(slot, name);
    sections.slotEnvironment = LinesInText(text, name);
    return sections;
}

// Every slot as the INI on disk has it, each read as its launch would (by
// the profile lookup), and held to one read of the whole file, unchanged
// while the lookups ran: a lookup that failed reads as an empty section,
// which would stop a slot's program or restart every one. False (said) when
// they differ. settings: the service's.
bool ReadSlots(std::vector<SlotInIni>* slots, LaunchDigest* settings) {
    std::string before, after;
    if (!os::ReadWholeFile(IniPath, &before)) {
        SayFailure("cannot read the INI " + std::string(IniPath) + ": nothing applied", os::GetLastError());
        return false;
    }
    IniText text = ParseIniText(before);
    std::string read = Sha256Hex(before);
    os::WipeMemory(before.data(), before.size());  // it may hold passwords
    slots->assign(SlotCount, SlotInIni{});
    *settings = ReadServiceSettingsDigest();
    bool alike = settings->digest == DigestServiceSettings(LinesInText(text, "Settings")).digest;
    LaunchSections sections;
    ReadSharedSections(&sections);
    for (int slot = 0; alike && slot < SlotCount; ++slot) {
        ReadSlotSections(slot, &sections);
        std::string commandLine;
        SectionValue(sections.slot.lines, "CommandLine", &commandLine);
        (*slots)[slot].configured = IsConfiguredCommandLine(commandLine.substr(0, TextRoom - 1).c_str());
        (*slots)[slot].digest = DigestSlotLaunch(sections);
        LaunchSections written = SlotInText(text, slot);
        alike = (*slots)[slot].digest.digest == DigestSlotLaunch(written).digest;
        WipeSection(&sections.slot);
        WipeSection(&written.slot);
    }
    WipeSection(&sections.settings);
    for (IniSection& section : text.sections)
        for (IniEntry& entry : section.entries) {
            os::WipeMemory(entry.value.data(), entry.value.size());
            os::WipeMemory(entry.text.data(), entry.text.size());
        }
    bool same = alike && os::ReadWholeFile(IniPath, &after) && Sha256Hex(after) == read;
    os::WipeMemory(after.data(), after.size());
    if (!same) SayProblem("the INI changed or could not be read whole while it was read: nothing applied");
    return same;
}

const SlotEntry* EntryOf(const StatusRecord& record, int slot) {
    for (const SlotEntry& entry : record.slots)
        if (entry.slot == slot) return &entry;
    return nullptr;
}

// The step as the status now asks for it: none when it was done meanwhile.
bool StillNeeded(const StatusRecord& record, const std::vector<SlotInIni>& slots, const EditStep& step) {
    for (const EditStep& now : PlanEdits(record, slots, LaunchDigest{record.settingsDigest, record.settingsParts}).steps)
        if (now.slot == step.slot) return true;
    return false;
}

// How long the slot's step may take: its stop, its pause, its readiness.
uint64_t StepBound(int slot, EditAction action) {
    char section[TextRoom];
    FormatSlotSection(slot, section);
    int64_t bound = StepMarginMilliseconds;
    int32_t pauseEnd = GetConfigInteger(section, "PauseEnd"), pauseStart = GetConfigInteger(section, "PauseStart");
    bound += pauseEnd > 0 ? pauseEnd : 50;
    if (action != EditAction::Stop && pauseStart > 0) bound += pauseStart;
    char readyWhen[TextRoom];
    GetConfigText(section, "ReadyWhen", readyWhen);
    int32_t readyTimeout = GetConfigInteger(section, "ReadyTimeout");
    if (action == EditAction::Start && readyWhen[0] != '\0' && readyTimeout > 0) bound += readyTimeout;
    return static_cast<uint64_t>(bound);
}

enum class Outcome { Done, Failed, Pending };

// What the status shows of a step, against the slot's entry before it.
Outcome OutcomeOf(const EditStep& step, const SlotEntry* before, const SlotEntry* now) {
    if (step.action == EditAction::Stop)
        return now == nullptr || now->state == RecordedState::Empty || now->state == RecordedState::Done
                   ? Outcome::Done
                   : Outcome::Pending;
    if (now == nullptr) return Outcome::Pending;
    uint32_t launches = before != nullptr ? before->launchCount : 0;
    if (now->launchCount > launches && now->state != RecordedState::Starting && now->state != RecordedState::Stopping)
        return Outcome::Done;
    // Its launch read the new settings and holds no program.
    bool attempted = !step.digest.empty() && now->launchDigest == step.digest;
    if (attempted && now->launchCount == launches &&
        (now->state == RecordedState::Empty || now->state == RecordedState::Waiting))
        return Outcome::Failed;
    return Outcome::Pending;
}

std::string DoneLine(const EditStep& step, const SlotEntry* now) {
    std::string slot = std::to_string(step.slot);
    switch (step.action) {
    case EditAction::Restart:
        return "restarted " + slot + ": process " + std::to_string(now->pid);
    case EditAction::Start:
        return "started " + slot + ": process " + std::to_string(now->pid) + (now->readyTime != 0 ? ", ready" : "");
    case EditAction::Stop:
        break;
    }
    return "stopped " + slot;
}

// Sends the step's restart control and waits until the status shows it
// done; 1 when it was, 0 (said) otherwise.
int CarryOutStep(os::Handle service, uint32_t pid, const std::vector<SlotInIni>& slots, const EditStep& step) {
    StatusRecord record;
    if (!ReadServiceStatus(pid, &record, true)) return 0;
    if (!StillNeeded(record, slots, step)) {
        Print(StepLine(step) + ": already done");
        return 1;
    }
    const SlotEntry* found = EntryOf(record, step.slot);
    bool had = found != nullptr;
    SlotEntry before = had ? *found : SlotEntry{};
    os::ServiceStatus status{};
    if (!os::ControlService(service, RestartControlOf(step.slot), &status)) {
        uint32_t error = os::GetLastError();
        WriteLogf("ControlService failed, error code = %d", static_cast<int>(error));
        WriteLogf("Failed to bounce process %d", step.slot);
        SayFailure("cannot send the restart of slot " + std::to_string(step.slot), error);
        return 0;
    }
    WriteLogf("Bounced process %d", step.slot);
    uint64_t until = os::GetTickCount64() + StepBound(step.slot, step.action);
    for (;;) {
        if (ReadServiceStatus(pid, &record, false)) {
            const SlotEntry* now = EntryOf(record, step.slot);
            Outcome outcome = OutcomeOf(step, had ? &before : nullptr, now);
            if (outcome == Outcome::Done) {
                Print(DoneLine(step, now));
                return 1;
            }
            if (outcome == Outcome::Failed) {
                Print(StepLine(step) + ": failed, the launch did not start the program (see the log)");
                return 0;
            }
        }
        if (os::GetTickCount64() >= until) break;
        os::Sleep(PollMilliseconds);
    }
    Print(StepLine(step) + ": not seen done in time (see the log and -s)");
    return 0;
}

}  // namespace

int ApplyEdits(const char* serviceName, const char* word) {
    bool planOnly = word != nullptr;
    if (planOnly && std::string(word) != "plan") {
        SayProblem(std::string("unknown word '") + word + "': use -a, or -a plan to see what it would do");
        return 0;
    }
    if (!CheckBeforeApplying()) {
        SayProblem("the INI has errors: nothing applied");
        return 0;
    }
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    os::Handle turn = planOnly ? nullptr : TakeTurn(serviceName);
    int applied = 0;
    os::ServiceStatus status{};
    uint32_t pid = 0;
    StatusRecord record;
    if (!planOnly && turn == nullptr) {
        // said
    } else if (!os::QueryServiceStatusEx(service, &status, &pid)) {
        SayFailure("cannot query service " + std::string(serviceName), os::GetLastError());
    } else if (status.dwCurrentState != os::SERVICE_RUNNING && status.dwCurrentState != os::SERVICE_PAUSED) {
        SayProblem("service " + std::string(serviceName) + " is " + ServiceStateName(status.dwCurrentState) +
                   ": nothing applied");
    } else if (ReadServiceStatus(pid, &record, true)) {
        std::vector<SlotInIni> slots;
        LaunchDigest settings;
        if (!ReadSlots(&slots, &settings)) {
            GiveTurn(turn);
            CloseManagerAndService(manager, service);
            return 0;
        }
        EditPlan plan = PlanEdits(record, slots, settings);
        for (const std::string& line : PlanLines(plan)) Print(line);
        if (planOnly) {
            applied = 1;
        } else if (status.dwCurrentState == os::SERVICE_PAUSED) {
            SayProblem("service " + std::string(serviceName) + " is paused: nothing applied");
        } else {
            applied = 1;
            for (const EditStep& step : plan.steps)
                if (!CarryOutStep(service, pid, slots, step)) applied = 0;
            if (!plan.serviceChanged.empty()) applied = 0;
        }
    }
    GiveTurn(turn);
    CloseManagerAndService(manager, service);
    return applied;
}
