// What "-a" decides for each slot, as a table of INIs before (what the
// running service launched, as its status file records it) and after (the
// INI on disk), and the lines it prints.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "admin/apply_plan.h"
#include "config/launch_digest.h"
#include "config/slot_rules.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;
// A slot's section's lines, by slot.
using Ini = std::map<int, Lines>;

// Digests a slot the way both sides of a plan need it: StatusOf stores the result as what was
// launched and SlotsOf as what is on disk, so equal lines must give equal digests. The slot's own
// environment stays empty here.
LaunchDigest DigestOf(const Lines& section, const Lines& environment = {}) {
    LaunchSections sections;
    sections.slot.lines = section;
    sections.environment.lines = environment;
    return DigestSlotLaunch(sections);
}

std::vector<SlotInIni> SlotsOf(const Ini& ini, const Lines& environment = {}) {
    std::vector<SlotInIni> slots(SlotCount);
    for (const auto& [slot, section] : ini) {
        // The command line must be the section's first line, and a section needs at least that one
        // line. The bound is 12 characters for the key and its equals sign plus 4:
        // "CommandLine=a.ex" has 16 and is not configured, while Program(0) gives 25 and is.
        slots[slot].configured = section[0].size() > std::string("CommandLine=").size() + 4;
        if (slots[slot].configured) slots[slot].digest = DigestOf(section, environment);
    }
    return slots;
}

// The service launched every slot of before; states: how each stands now
// (running unless named).
StatusRecord StatusOf(const Ini& before, const std::map<int, RecordedState>& states = {},
                      const Lines& environment = {}) {
    StatusRecord record{4242, 1, 2, {}};
    for (const auto& [slot, section] : before) {
        auto state = states.count(slot) ? states.at(slot) : RecordedState::Running;
        // Ended, Stopping and Waiting count as holding a program, like Running. Slot 3 then gets
        // 1003 in its entry, and an Empty or Done slot gets 0.
        bool holds = state != RecordedState::Empty && state != RecordedState::Done;
        LaunchDigest digest = DigestOf(section, environment);
        SlotEntry entry{slot, state, holds ? 1000u + slot : 0u, 1, 1, false, 0, 0, 0, 0, section[0].substr(12)};
        // The digest is recorded whatever the state, so a slot that is Empty or Done can still be
        // compared with the INI and stays unchanged if its lines are.
        entry.launchDigest = digest.digest;
        entry.launchParts = digest.parts;
        record.slots.push_back(entry);
    }
    // Settings from no lines at all. A test that hands PlanEdits the same digest sees no service
    // setting change, which leaves the plan to the slots.
    LaunchDigest settings = DigestServiceSettings(SectionLines{});
    record.settingsDigest = settings.digest;
    record.settingsParts = settings.parts;
    return record;
}

Lines Program(int n, Lines more = {}) {
    // The command line goes in front of the other keys because SlotsOf and StatusOf read it from
    // section[0].
    more.insert(more.begin(), "CommandLine=C:\\bin\\p" + std::to_string(n) + ".exe");
    return more;
}

struct PlanCase {
    const char* title;
    Ini before;
    std::map<int, RecordedState> states;
    Ini after;
    Lines lines;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, RestartsStartsAndStopsExactlyTheSlotsTheEditChanged) {
    const PlanCase& c = GetParam();
    EditPlan plan = PlanEdits(StatusOf(c.before, c.states), SlotsOf(c.after), DigestServiceSettings(SectionLines{}));
    EXPECT_EQ(PlanLines(plan), c.lines);
    // Each step's slot must be greater than the one before, which gives ascending order and rules
    // out two steps for one slot. Plans of no step or one skip the loop.
    for (size_t i = 1; i < plan.steps.size(); ++i) EXPECT_LT(plan.steps[i - 1].slot, plan.steps[i].slot);
}

const Ini Eight = {{0, Program(0)}, {1, Program(1)}, {2, Program(2)}, {3, Program(3)},
                   {4, Program(4)}, {5, Program(5)}, {6, Program(6)}, {7, Program(7)}};

// Works on its own copy, so the shared Eight stays as it is and calls can be nested to make
// several edits. An empty section removes the slot: With(Eight, 5, {}) leaves seven.
Ini With(Ini ini, int slot, Lines section) {
    if (section.empty())
        ini.erase(slot);
    else
        ini[slot] = section;
    return ini;
}

// In the mixed case slot 3 gains a key, slot 5 is gone and slot 12 is new. Of the eight launched,
// two are touched, so six count as unchanged, and the new one is not part of that number.
INSTANTIATE_TEST_SUITE_P(
    Edits, Plan,
    ::testing::Values(
        PlanCase{"nothing changed", Eight, {}, Eight, {"unchanged: 8 slots"}},
        PlanCase{"nothing configured", {}, {}, {}, {"unchanged: 0 slots"}},
        PlanCase{"one changed, one added, one removed",
                 Eight, {}, With(With(With(Eight, 3, Program(3, {"WorkingDir=C:\\w"})), 12, Program(12)), 5, {}),
                 {"restart 3: WorkingDir changed", "stop 5", "start 12", "unchanged: 6 slots"}},
        PlanCase{"its command line changed", Eight, {}, With(Eight, 2, {"CommandLine=C:\\bin\\p2.exe --new"}),
                 {"restart 2: CommandLine changed", "unchanged: 7 slots"}},
        // A command line of 4 characters configures nothing: the slot is stopped.
        PlanCase{"its command line now too short", Eight, {}, With(Eight, 7, {"CommandLine=a.ex"}),
                 {"stop 7", "unchanged: 7 slots"}},
        PlanCase{"only keys read at use changed", Eight, {},
                 With(With(Eight, 0, Program(0, {"Restart=Yes", "PauseEnd=9000"})), 1, Program(1, {"StopRequest=CtrlC"})),
                 {"unchanged: 8 slots"}},
        // A slot that holds no program is started only for a change: a done
        // or failed slot stays as it is otherwise.
        PlanCase{"unchanged but empty or done",
                 Eight, {{4, RecordedState::Empty}, {6, RecordedState::Done}}, Eight, {"unchanged: 8 slots"}},
        PlanCase{"changed while it holds none", Eight, {{4, RecordedState::Empty}},
                 With(Eight, 4, Program(4, {"KillTree=Yes"})), {"start 4", "unchanged: 7 slots"}},
        // A program that ended, is stopping or is due again is still the old settings'.
        PlanCase{"changed while ended, stopping or due", Eight,
                 {{1, RecordedState::Ended}, {2, RecordedState::Stopping}, {3, RecordedState::Waiting}},
                 With(With(With(Eight, 1, Program(1, {"UserInterface=Yes"})), 2, Program(2, {"KillTree=Y"})), 3,
                      Program(3, {"OutputFile=o.log"})),
                 {"restart 1: UserInterface changed", "restart 2: KillTree changed", "restart 3: OutputFile changed",
                  "unchanged: 5 slots"}},
        PlanCase{"removed while it holds none", Eight, {{5, RecordedState::Empty}}, With(Eight, 5, {}),
                 {"unchanged: 7 slots"}},
        PlanCase{"the last slot", {{126, Program(126)}}, {}, {{126, Program(126, {"WorkingDir=C:\\x"})}},
                 {"restart 126: WorkingDir changed", "unchanged: 0 slots"}},
        PlanCase{"one slot left unchanged", {{0, Program(0)}, {1, Program(1)}}, {}, {{0, Program(0)}},
                 {"stop 1", "unchanged: 1 slot"}}),
    TitleName<PlanCase>);

TEST(PlanEdits, AnEnvironmentChangeRestartsEverySlotItApplied) {
    Ini two = {{0, Program(0)}, {1, Program(1)}};
    // Only the shared environment differs, while both slots' sections are alike, so the reason
    // names [Environment] rather than a key.
    EditPlan plan = PlanEdits(StatusOf(two, {}, {"MODE=slow"}), SlotsOf(two, {"MODE=fast"}), DigestServiceSettings(SectionLines{}));
    EXPECT_EQ(PlanLines(plan), (Lines{"restart 0: [Environment] changed", "restart 1: [Environment] changed", "unchanged: 0 slots"}));
}

TEST(PlanEdits, TheSlotsOwnPartsAreNamedAsTheIniNamesThem) {
    LaunchSections own;
    own.slot.lines = Program(9);
    // SlotsOf cannot give a slot an environment of its own, so the digest is made by hand. The
    // recorded launch had none, which makes the added line the only difference.
    own.slotEnvironment.lines = {"LEVEL=2"};
    std::vector<SlotInIni> slots(SlotCount);
    slots[9] = SlotInIni{true, DigestSlotLaunch(own)};
    EditPlan plan = PlanEdits(StatusOf({{9, Program(9)}}), slots, DigestServiceSettings(SectionLines{}));
    EXPECT_EQ(PlanLines(plan), (Lines{"restart 9: [Process9 Environment] changed", "unchanged: 0 slots"}));
}

// A launch that found its settings changed while it read them recorded no
// digest: it counts as changed. One without attribution says settings.
TEST(PlanEdits, ALaunchWithoutADigestOrItsPartsCountsAsChanged) {
    StatusRecord record = StatusOf({{0, Program(0)}, {1, Program(1)}});
    // The recorded parts stay as they were and match the INI's, so no key can be named and the
    // reason falls back to "settings".
    record.slots[0].launchDigest.clear();
    // The parts alike, the digest not: the digest decides.
    record.slots[1].launchDigest = std::string(64, '0');
    EditPlan plan = PlanEdits(record, SlotsOf({{0, Program(0)}, {1, Program(1)}}), DigestServiceSettings(SectionLines{}));
    EXPECT_EQ(PlanLines(plan), (Lines{"restart 0: settings changed", "restart 1: settings changed", "unchanged: 0 slots"}));
}

TEST(PlanEdits, AServiceSettingReadAtItsStartIsReportedNotApplied) {
    Ini one = {{0, Program(0)}};
    // StopTogether differs from the recorded settings too, but only CheckProcessSeconds is
    // expected in the report.
    LaunchDigest settings = DigestServiceSettings(SectionLines{true, {"CheckProcessSeconds=5", "StopTogether=Yes"}});
    EditPlan plan = PlanEdits(StatusOf(one), SlotsOf(one), settings);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.serviceChanged, Lines{"CheckProcessSeconds"});
    EXPECT_EQ(PlanLines(plan).back(),
              "restart the service to apply: CheckProcessSeconds changed, which the service reads only at its start");
}

}  // namespace
