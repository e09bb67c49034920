// The looks' thread with planned restarts: "RestartEvery" and "RestartAt"
// restarting a running program through the control worker, in slot order,
// logged and counted; a plan passed over while a stop is under way; a value
// that cannot be read planned nowhere; a run that plans nothing making no
// thread.
//
// The clock is held: the looks' thread and the worker are threads the double
// tracks, and the clock moves only when the test's own thread waits, once
// both are blocked with the deadline they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "supervisor/looks/looks.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/stop/control_worker.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

void NoProgress(uint32_t, uint32_t, bool) {}

class LooksTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        PrepareControlQueue(NoProgress);
        ASSERT_EQ(StartControlWorker(), 1);
        StartLooks();
        fake::HoldClock(true);
    }

    void TearDown() override {
        CloseLaunches();
        EndLooks();
        EndControlWorker();
        StopAllProcesses();
        EXPECT_EQ(fake::OpenHandles(), Lines{});
        CoreTest::TearDown();
    }

    static void Advance(uint32_t milliseconds) { os::WaitForSingleObject(os::CreateEventA(1, 0), milliseconds); }

    // One millisecond to the due time; AwaitRelaunch moves the clock on.
    static void PassDueTimeAndStop(uint32_t) { Advance(1); }

    static uint32_t PidIn(int slot) { return SlotProcess(slot).dwProcessId; }

    // Waits until the slot was published unhealthy: its look has logged by
    // then, so the log can be read whole. The published copy, since the stop
    // that follows holds the slot's lock through its wait.
    static bool AwaitPublishedUnhealthy(int slot) {
        return WaitUntil([slot] {
            static SlotRecord copies[SlotCount];
            CopyPublishedSlots(copies);
            return copies[slot].state == SlotState::Unhealthy;
        });
    }

    // Moves the clock on 10 ms at a time until the slot's published record
    // satisfies done: a look that finds the slot's lock taken comes back
    // 100 ms later, on the clock that only the test's own waits move.
    static bool AwaitPublished(int slot, const std::function<bool(const SlotRecord&)>& done) {
        static SlotRecord copies[SlotCount];
        for (int step = 0; step < 2000; ++step) {
            CopyPublishedSlots(copies);
            if (done(copies[slot])) return true;
            Advance(10);
        }
        return false;
    }

    // Moves the clock on 10 ms at a time until the slot's program (Program)
    // was launched again; its pid. A stop holds the slot's lock through its
    // wait, which only the test's own waits move on: so the slot is read
    // only from the double's list of launches until the relaunch is there.
    static uint32_t AwaitRelaunch(int slot, uint32_t previous) {
        for (int step = 0; step < 2000; ++step) {
            for (const fake::Process& process : fake::Processes())
                if (process.commandLine == Program(slot) && process.pid > previous &&
                    process.state == fake::ProcessState::Running) {
                    EXPECT_TRUE(WaitUntil([&] { return PidIn(slot) == process.pid; }));
                    return process.pid;
                }
            Advance(10);
        }
        ADD_FAILURE() << "slot " << slot << " was not restarted";
        return 0;
    }
};

TEST_F(LooksTest, RestartEveryRestartsTheProgramEachTimeItHasRunThatLong) {
    ConfigureProgram(0, {{"RestartEvery", "90s"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    Advance(89999);
    EXPECT_EQ(PidIn(0), first);
    PassDueTimeAndStop(100);
    const uint32_t second = AwaitRelaunch(0, first);
    std::optional<fake::Process> relaunched = fake::ProcessById(second);
    ASSERT_TRUE(relaunched.has_value());
    // Its stop asked it to quit and waited its "PauseEnd" before ending it;
    // a look that found the slot's lock taken (the test's own read) comes
    // back 100 ms later.
    EXPECT_GE(relaunched->createdAt, 90100u);
    EXPECT_LE(relaunched->createdAt, 90200u);
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.plan.restarts, 1u);
    EXPECT_EQ(record.plan.everyDue, record.launchTick + 90000);
    EXPECT_EQ(record.launchCount, 2u);

    // Counted from the new launch: once more 90 s on, not before.
    Advance(89999);
    EXPECT_EQ(PidIn(0), second);
    PassDueTimeAndStop(100);
    AwaitRelaunch(0, second);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(0).plan.restarts == 2; }));
    EXPECT_EQ(LogMessages(), (Lines{"Restarting process 0 as planned", "Restarting process 0 as planned"}));
}

// A default in "Settings" plans every slot that does not set its own; those
// due at one moment are restarted one after another in slot order.
TEST_F(LooksTest, RestartsDueTogetherGoInSlotOrder) {
    SetSetting("Settings", "RestartEvery", "1m");
    for (int slot : {0, 1, 2}) ConfigureProgram(slot, {{"PauseStart", "0"}, {"PauseEnd", "0"}});
    ConfigureProgram(3, {{"PauseStart", "0"}, {"RestartEvery", ""}});
    for (int slot : {0, 1, 2, 3}) ASSERT_EQ(StartProcess(slot), 1);
    const uint32_t third = PidIn(2), fourth = PidIn(3);
    Advance(60000);
    for (int stop = 0; stop < 3; ++stop) Advance(50);  // each stop's wait of a "PauseEnd" of 0
    AwaitRelaunch(2, third);
    EXPECT_EQ(PidIn(3), fourth) << "an empty RestartEvery of its own plans nothing";
    EXPECT_EQ(StopsAndStarts(Actions()), (Lines{"C0", "C1", "C2", "C3", "T0", "C0", "T1", "C1", "T2", "C2"}));
}

// The local time of day: the double's clock starts at 17:00 local time.
TEST_F(LooksTest, RestartAtRestartsAtTheLocalTimeOfDayAndShowsTheNextOne) {
    ConfigureProgram(0, {{"RestartAt", "17:05, 05:00"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    const uint64_t start = os::GetSystemTimeAsFileTime();
    EXPECT_EQ(ReadSlot(0).plan.nextMoment, start + 5 * 60 * 10000000ull);
    Advance(5 * 60000 - 1);
    PassDueTimeAndStop(100);
    AwaitRelaunch(0, first);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(0).plan.restarts == 1; }));
    // Then 05:00, twelve hours after the start at 17:00.
    EXPECT_EQ(ReadSlot(0).plan.nextMoment, start + 12 * 3600 * 10000000ull);
}

TEST_F(LooksTest, APlanDueWhileAStopIsUnderWayIsPassedOverOnce) {
    ConfigureProgram(0, {{"RestartEvery", "30s"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    LockSlot(0);
    NoteStopping(0);
    UnlockSlot(0);
    Advance(30000);
    // The clock moves on while the test looks: a look that found the lock
    // taken by the test's own read comes back 100 ms later.
    for (int step = 0; step < 100 && ReadSlot(0).plan.everyDue != 0; ++step) Advance(100);
    EXPECT_EQ(ReadSlot(0).plan.everyDue, 0u);
    Advance(60000);
    EXPECT_EQ(PidIn(0), first);
    EXPECT_EQ(ReadSlot(0).plan.restarts, 0u);
    EXPECT_EQ(LogMessages().back(), "Planned restart of process 0 skipped: it is being stopped or restarted");
}

TEST_F(LooksTest, AValueThatCannotBeReadIsLoggedAndPlansNothing) {
    ConfigureProgram(0, {{"RestartEvery", "soon"}, {"RestartAt", "25:00"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.plan.everyDue, 0u);
    EXPECT_EQ(record.plan.atDue, 0u);
    EXPECT_EQ(LogMessages(),
              (Lines{"RestartEvery 'soon' of process 0 is not a duration: no restart is planned by it",
                     "RestartAt '25:00' of process 0 is not a list of times of day: no restart is planned by it"}));
}

// A heartbeat file touched every second keeps the program; once it stops,
// the program is found not alive a whole "AliveTimeout" after the last
// change the looks saw, shown unhealthy, and restarted through its stop.
TEST_F(LooksTest, AHeartbeatFileThatStopsChangingRestartsItsProgram) {
    const char* beat = "C:\\qv\\beat.txt";
    fake::SetFile(beat, "1");
    ConfigureProgram(0, {{"AliveWhen", "file:beat.txt"}, {"AliveTimeout", "3000"}, {"AliveEvery", "1000"},
                         {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    for (uint64_t at : {1500, 2500, 3500, 4500}) fake::AtClock(at, [beat] { fake::SetFile(beat, "beat"); });
    // A second at a time: each wait of the test's lets the looks due within
    // it run first.
    for (int second = 1; second < 8; ++second) Advance(1000);
    Advance(999);
    EXPECT_EQ(PidIn(0), first);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Running);
    // The last change was seen at 5000: at 8000 it has been missing 3 s.
    Advance(1);
    EXPECT_TRUE(AwaitPublishedUnhealthy(0));
    EXPECT_EQ(LogMessages(), Lines{"Process 0 not alive: 'C:\\qv\\beat.txt' not changed for 3000 ms; restarting it"});
    Advance(100);
    AwaitRelaunch(0, first);
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.alive.restarts, 1u);
    EXPECT_EQ(record.state, SlotState::Running);
}

// Looks spread by the launches fall together: a slot launched a second
// after another is looked at in the other's pass once it is due within a
// quarter of its period, and from then on both are looked at in one pass, a
// period apart. Memory looks the same, with their own period.
TEST_F(LooksTest, LooksDueCloseTogetherFallIntoOnePass) {
    for (int slot : {0, 1}) {
        fake::SetFile(slot == 0 ? "C:\\qv\\beat0.txt" : "C:\\qv\\beat1.txt", "1");
        ConfigureProgram(slot, {{"AliveWhen", slot == 0 ? "file:beat0.txt" : "file:beat1.txt"},
                                {"AliveTimeout", "60000"}, {"AliveEvery", "4000"},
                                {"RestartAboveMemory", "1G"}, {"MemoryCheckSeconds", "8"}, {"PauseStart", "0"}});
    }
    ASSERT_EQ(StartProcess(0), 1);
    Advance(900);
    ASSERT_EQ(StartProcess(1), 1);
    const uint64_t apart = ReadSlot(1).launchTick - ReadSlot(0).launchTick;
    ASSERT_GE(apart, 900u);
    EXPECT_NE(ReadSlot(0).alive.nextLookTick, ReadSlot(1).alive.nextLookTick);
    // In steps shorter than the gap, so that each look runs when it is due.
    for (int step = 0; step < 300; ++step) Advance(100);
    SlotRecord first = ReadSlot(0), second = ReadSlot(1);
    EXPECT_EQ(first.alive.nextLookTick, second.alive.nextLookTick);
    EXPECT_EQ(first.memory.lookDue, second.memory.lookDue);
    // Still a period apart, not drawn ever earlier.
    const uint64_t due = first.alive.nextLookTick;
    Advance(static_cast<uint32_t>(due - os::GetTickCount64()));
    Advance(1);
    EXPECT_EQ(ReadSlot(0).alive.nextLookTick, due + 4000);
    EXPECT_EQ(ReadSlot(1).alive.nextLookTick, due + 4000);
    EXPECT_EQ(LogMessages(), Lines{});
}

// A port that stops listening: judged only once a look after the first
// timeout finds it missing for the whole timeout; while the restart is
// under way the slot is unhealthy.
TEST_F(LooksTest, APortThatClosesRestartsItsProgramAndShowsItUnhealthyMeanwhile) {
    ConfigureProgram(0, {{"AliveWhen", "port:8080"}, {"AliveTimeout", "2000"}, {"AliveEvery", "500"},
                         {"PauseStart", "0"}, {"PauseEnd", "1000"}});
    fake::SetListening(8080);
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    fake::AtClock(3200, [] { fake::SetListening(8080, false, false); });
    // Last seen at 3000; missing from then on: not alive at 5000.
    for (int look = 1; look < 10; ++look) Advance(500);
    Advance(499);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Running);
    Advance(1);
    EXPECT_TRUE(AwaitPublishedUnhealthy(0));
    EXPECT_EQ(LogMessages(), Lines{"Process 0 not alive: port 8080 not listening for 2000 ms; restarting it"});
    Advance(1000);
    AwaitRelaunch(0, first);
}

// Once a look has handed a program's restart to the control worker, the
// other looks pass that program by until its next launch: a plan and a sign
// of life due together restart it once. The restart handed over is held
// here, so that the other looks meet the program before the worker does.
TEST_F(LooksTest, AProgramWhoseRestartWasAskedForIsPassedByTheOtherLooks) {
    ConfigureProgram(0, {{"RestartEvery", "60s"}, {"AliveWhen", "port:8080"}, {"AliveTimeout", "30000"},
                         {"AliveEvery", "10000"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    LockSlot(0);
    NoteRestartAsked(0);
    UnlockSlot(0);
    for (int look = 0; look < 7; ++look) Advance(10000);
    for (int step = 0; step < 100 && ReadSlot(0).plan.everyDue != 0; ++step) Advance(100);
    EXPECT_EQ(PidIn(0), first);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Running);
    EXPECT_EQ(LogMessages(), Lines{"Planned restart of process 0 skipped: it is being stopped or restarted"});
}

TEST_F(LooksTest, ASignThatCannotBeReadIsLoggedAndLookedForNowhere) {
    ConfigureProgram(0, {{"AliveWhen", "exited"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    EXPECT_EQ(ReadSlot(0).alive.kind, ReadyKind::None);
    EXPECT_EQ(LogMessages(), Lines{"AliveWhen 'exited' of process 0 is not a sign of life: none is looked for"});
}

TEST_F(LooksTest, ARunThatPlansNothingMakesNoThread) {
    // A check period without a mark looks at nothing either.
    ConfigureProgram(0, {{"PauseStart", "0"}, {"MemoryCheckSeconds", "1"}});
    ASSERT_EQ(StartProcess(0), 1);
    for (const std::string& call : Actions()) EXPECT_EQ(call.find("CreateThread"), std::string::npos) << call;
}

// --- Memory marks: "RestartAboveMemory" looked at every "MemoryCheckSeconds" ---

constexpr uint64_t MiB = 1024 * 1024;

void UsesMemory(uint32_t pid, uint64_t bytes) { fake::SetFigures(pid, {.pagefileUsage = bytes}); }

TEST_F(LooksTest, AProgramAboveItsMarkIsRestartedThroughItsStopAtTheLook) {
    ConfigureProgram(0, {{"RestartAboveMemory", "100M"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    const uint64_t launched = ReadSlot(0).launchTick;
    // At the mark is not above it: the first look, 10 s on, leaves it.
    UsesMemory(first, 100 * MiB);
    Advance(10000);
    EXPECT_TRUE(AwaitPublished(0, [&](const SlotRecord& r) { return r.memory.lookDue >= launched + 20000; }));
    EXPECT_EQ(PidIn(0), first);
    UsesMemory(first, 201 * MiB + 300 * 1024);
    const uint32_t second = AwaitRelaunch(0, first);
    // As "-b 0" restarts it: asked to quit, its "PauseEnd" waited, then ended.
    const uint64_t ran = fake::ProcessById(second)->createdAt - fake::ProcessById(first)->createdAt;
    EXPECT_GE(ran, 20100u);
    EXPECT_LE(ran, 20300u);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(0).memory.restarts == 1; }));
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.launchCount, 2u);
    EXPECT_EQ(record.memory.lookDue, record.launchTick + 10000) << "looked at again a period after the relaunch";
    EXPECT_EQ(LogMessages(), (Lines{"Restarting process 0: its memory is 201.3 MiB, above its mark of 100 MiB"}));
    const std::string quit = "PostThreadMessageA tid=" + std::to_string(fake::ProcessById(first)->tid) + " msg=0x12";
    const Lines actions = Actions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const std::string& a) { return a.rfind(quit, 0) == 0; }))
        << "its StopRequest, the quit request, was not posted";
}

// The figure is the commit charge of every process of the program's job.
TEST_F(LooksTest, AJobsProcessesAreSummedAgainstTheMark) {
    SetSetting("Settings", "RestartAboveMemory", "100M");
    SetSetting("Settings", "MemoryCheckSeconds", "5");
    ConfigureProgram(0, {{"KillTree", "Yes"}, {"PauseStart", "0"}, {"PauseEnd", "0"}});
    ConfigureProgram(1, {{"PauseStart", "0"}, {"PauseEnd", "0"}, {"RestartAboveMemory", ""}});
    ASSERT_EQ(StartProcess(0), 1);
    ASSERT_EQ(StartProcess(1), 1);
    const uint32_t program = PidIn(0), other = PidIn(1);
    UsesMemory(program, 60 * MiB);
    UsesMemory(fake::SpawnChild(program), 60 * MiB);
    UsesMemory(other, 900 * MiB);  // its own empty value sets no mark
    AwaitRelaunch(0, program);
    EXPECT_EQ(PidIn(1), other);
    EXPECT_EQ(LogMessages(), (Lines{"Restarting process 0: its memory is 120.0 MiB, above its mark of 100 MiB"}));
}

// A program that is above the mark at once counts each such restart as a
// failed start of the crash-loop guard: it is restarted ever more slowly,
// the guard's delay doubling up to "RestartDelayMax".
TEST_F(LooksTest, AProgramAboveTheMarkAtOnceIsHeldBackByTheGuard) {
    ConfigureProgram(0, {{"RestartAboveMemory", "1M"}, {"MemoryCheckSeconds", "1"}, {"PauseStart", "0"},
                         {"PauseEnd", "0"}, {"RestartThrottle", "5000"}, {"RestartDelay", "1000"},
                         {"RestartDelayMax", "2000"}});
    ASSERT_EQ(StartProcess(0), 1);
    std::vector<uint64_t> launches{fake::ProcessById(PidIn(0))->createdAt};
    uint32_t pid = PidIn(0);
    for (int restart = 0; restart < 4; ++restart) {
        UsesMemory(pid, 2 * MiB);
        pid = AwaitRelaunch(0, pid);
        launches.push_back(fake::ProcessById(pid)->createdAt);
    }
    std::vector<uint64_t> runs;
    for (size_t i = 1; i < launches.size(); ++i) runs.push_back((launches[i] - launches[i - 1]) / 1000);
    // Whole seconds of each run: the first look restarts it (a run that long
    // was fine); after one quick restart the guard holds it 1 s, after two
    // 2 s, and 2 s is the cap.
    EXPECT_EQ(runs, (std::vector<uint64_t>{1, 1, 2, 2}));
    EXPECT_EQ(ReadSlot(0).memory.quickRestarts, 4u);
    // The hold is what remains of the guard's delay when the look is made,
    // which the looks' thread may make a few milliseconds late.
    Lines held;
    for (const std::string& line : LogMessages())
        if (line.find("holds its restart back") != std::string::npos) held.push_back(line);
    ASSERT_EQ(held.size(), 2u) << ::testing::PrintToString(LogMessages());
    for (size_t i = 0; i < held.size(); ++i) {
        const std::string start = "Memory of process 0 is 2.0 MiB, above its mark of 1 MiB: the crash-loop guard holds "
                                  "its restart back ";
        const std::string end = " ms, as it came back above the mark " + std::to_string(i + 2) + " times in a row";
        ASSERT_EQ(held[i].rfind(start, 0), 0u) << held[i];
        ASSERT_GE(held[i].size(), start.size() + end.size()) << held[i];
        EXPECT_EQ(held[i].substr(held[i].size() - end.size()), end) << held[i];
        const int ms = std::stoi(held[i].substr(start.size()));
        EXPECT_TRUE(ms > 900 && ms <= 1000) << held[i];
    }
}

TEST_F(LooksTest, AStopUnderWayOrAFailedReadLeavesTheProgram) {
    ConfigureProgram(0, {{"RestartAboveMemory", "1M"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const uint32_t first = PidIn(0);
    UsesMemory(first, 50 * MiB);
    const uint64_t launched = ReadSlot(0).launchTick;
    fake::Fail("GetProcessMemoryInfo", os::ERROR_ACCESS_DENIED);
    Advance(10000);
    EXPECT_TRUE(AwaitPublished(0, [&](const SlotRecord& r) { return r.memory.lookDue >= launched + 20000; }));
    EXPECT_EQ(LogMessages(), (Lines{"GetProcessMemoryInfo failed for process 0, error code = 5"}));
    LockSlot(0);
    NoteStopping(0);
    UnlockSlot(0);
    Advance(10000);
    EXPECT_TRUE(AwaitPublished(0, [&](const SlotRecord& r) { return r.memory.lookDue >= launched + 30000; }));
    EXPECT_EQ(PidIn(0), first);
    EXPECT_EQ(ReadSlot(0).memory.restarts, 0u);
    EXPECT_EQ(LogMessages().size(), 1u) << "a stop under way is not looked at";
}

TEST_F(LooksTest, AMarkOrPeriodThatCannotBeReadIsLogged) {
    ConfigureProgram(0, {{"RestartAboveMemory", "lots"}, {"PauseStart", "0"}});
    ConfigureProgram(1, {{"RestartAboveMemory", "1G"}, {"MemoryCheckSeconds", "0"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    ASSERT_EQ(StartProcess(1), 1);
    EXPECT_EQ(ReadSlot(0).memory.mark, 0u);
    EXPECT_EQ(ReadSlot(0).memory.lookDue, 0u);
    EXPECT_EQ(ReadSlot(1).memory.mark, 1024 * MiB);
    EXPECT_EQ(ReadSlot(1).memory.periodMilliseconds, 10000u);
    EXPECT_EQ(LogMessages(),
              (Lines{"RestartAboveMemory 'lots' of process 0 is not a size (512M, 2G): no restart is made by it",
                     "MemoryCheckSeconds '0' of process 1 is not a whole number of seconds from 1 to 86400: its "
                     "memory is looked at every 10 s"}));
}

}  // namespace
