// StopProcess and the restarts built on it: the quit request, the wait of up
// to "PauseEnd" for the program, the termination and its wait, the handles,
// and the slot orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "supervisor/slots/process_table.h"
#include "supervisor/stop/stop.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

class StopTest : public CoreTest {
protected:
    static fake::Process Launch(int slot, const Keys& keys = {}) {
        ConfigureProgram(slot, keys);
        EXPECT_EQ(StartProcess(slot), 1);
        return fake::Processes().back();
    }
};

TEST_F(StopTest, AsksToQuitWaitsForTheProgramEndsItWaitsAndClosesThreadThenProcess) {
    fake::Process p = Launch(3);
    fake::ClearCalls();
    uint64_t before = fake::Now();
    StopProcess(3);
    Lines actions = Actions();
    ASSERT_EQ(actions.size(), 7u) << ::testing::PrintToString(actions);
    std::string pid = std::to_string(p.pid), tid = std::to_string(p.tid);
    EXPECT_EQ(actions[0], "PostThreadMessageA tid=" + tid + " msg=0x12 w=0 l=0");
    // "PauseEnd" is a wait for the program itself, not a sleep.
    EXPECT_EQ(actions[1], "WaitForSingleObject pid=" + pid + " ms=100");
    EXPECT_EQ(actions[2], "TerminateProcess pid=" + pid + " code=0");
    // Termination is asynchronous: a bounded wait for it comes before the close.
    std::string waitPrefix = "WaitForSingleObject pid=" + pid + " ms=";
    ASSERT_EQ(actions[3].rfind(waitPrefix, 0), 0u) << actions[3];
    unsigned long bound = std::stoul(actions[3].substr(waitPrefix.size()));
    EXPECT_GT(bound, 0u);
    EXPECT_LT(bound, 0xFFFFFFFFul);
    EXPECT_EQ(actions[4], "GetExitCodeProcess pid=" + pid);
    EXPECT_EQ(actions[5], "CloseHandle thread " + tid);
    EXPECT_EQ(actions[6], "CloseHandle process " + pid);
    EXPECT_EQ(fake::Now() - before, 100u);
    SlotRecord record = ReadSlot(3);
    EXPECT_EQ(record.process.hProcess, nullptr);
    EXPECT_EQ(record.process.hThread, nullptr);
    EXPECT_EQ(record.state, SlotState::Empty);
    EXPECT_TRUE(record.exited);
    EXPECT_EQ(record.lastExitCode, 0u);
    EXPECT_EQ(fake::ProcessById(p.pid)->state, fake::ProcessState::Ended);
    EXPECT_EQ(fake::ProcessById(p.pid)->exitCode, 0u);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    // "PauseEnd" and "StopRequest" from one read of the section.
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA"}),
              (Lines{"GetPrivateProfileSectionA [Process3] size=32768"}));
    EXPECT_EQ(LogMessages(), Lines{});
}

// A program that leaves on the quit request, or had ended before the stop,
// costs no wait and is not ended again; its own exit code is kept.
TEST_F(StopTest, AProgramThatIsGoneEndsTheWaitAtOnce) {
    for (bool endedBefore : {false, true}) {
        SCOPED_TRACE(endedBefore ? "ended long before" : "leaves on the quit request");
        SetUp();
        fake::Process p = Launch(0, {{"PauseEnd", "2000"}});
        if (endedBefore)
            fake::EndProcess(p.pid, 1);
        else
            fake::LeaveOnQuit(p.pid, 7);
        uint64_t before = fake::Now();
        StopProcess(0);
        EXPECT_EQ(fake::Now(), before);
        EXPECT_EQ(fake::CallCount("TerminateProcess"), 0);
        SlotRecord record = ReadSlot(0);
        EXPECT_EQ(record.process.hProcess, nullptr);
        EXPECT_EQ(record.lastExitCode, endedBefore ? 1u : 7u);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        EXPECT_EQ(LogMessages(), Lines{});
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(StopTest, AProgramThatStaysGetsTheWholePauseEndOfZeroOrLessMeaningFifty) {
    const std::pair<const char*, uint32_t> cases[] = {
        {nullptr, 100}, {"0", 50}, {"-3", 50}, {"abc", 50}, {"1", 1}, {"250", 250},
    };
    for (const auto& [value, waited] : cases) {
        SCOPED_TRACE(value ? value : "missing");
        SetUp();
        fake::Process p = Launch(9, {{"PauseStart", "0"}});
        if (value) SetSetting("Process9", "PauseEnd", value);
        uint64_t before = fake::Now();
        StopProcess(9);
        EXPECT_EQ(fake::Now() - before, waited);
        EXPECT_EQ(fake::Calls({"WaitForSingleObject"}).front(),
                  "WaitForSingleObject pid=" + std::to_string(p.pid) + " ms=" + std::to_string(waited));
        EXPECT_EQ(fake::CallCount("TerminateProcess"), 1);
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(StopTest, AnEmptySlotCostsNothing) {
    StopProcess(5);
    EXPECT_EQ(Actions(), Lines{});
    EXPECT_EQ(fake::Now(), 0u);
}

TEST_F(StopTest, StopAllGoesFromTheHighestSlotDown) {
    for (int slot : {0, 5, 126}) Launch(slot);
    fake::ClearCalls();
    StopAllProcesses();
    EXPECT_EQ(StopsAndStarts(fake::Calls()), (Lines{"T126", "T5", "T0"}));
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(StopTest, RestartAllStopsDownThenStartsUpWithTheCurrentSettings) {
    for (int slot : {0, 2, 126}) Launch(slot);
    ConfigureSlot(2, "C:\\bin\\p2.exe --changed");
    ConfigureProgram(4);  // added while running
    fake::ClearCalls();
    RestartAllProcesses();
    EXPECT_EQ(StopsAndStarts(fake::Calls()), (Lines{"T126", "T2", "T0", "C0", "C2", "C4", "C126"}));
    EXPECT_EQ(fake::Processes().back().commandLine, Program(126));
    bool changedLaunched = false;
    for (const fake::Process& p : fake::Processes()) changedLaunched |= p.commandLine == "C:\\bin\\p2.exe --changed";
    EXPECT_TRUE(changedLaunched);
    EXPECT_EQ(fake::LiveProcessCount(), 4);
}

TEST_F(StopTest, RestartStopsThenLaunchesFromTheCurrentSection) {
    fake::Process old = Launch(6);
    ConfigureSlot(6, "C:\\bin\\p6.exe --new");
    fake::ClearCalls();
    RestartProcess(6);
    Lines actions = Actions();
    ASSERT_EQ(actions.size(), 9u) << ::testing::PrintToString(actions);
    EXPECT_EQ(actions[2], "TerminateProcess pid=" + std::to_string(old.pid) + " code=0");
    EXPECT_EQ(actions[6], "CloseHandle process " + std::to_string(old.pid));
    EXPECT_EQ(actions[7],
              "CreateProcessA cmd=C:\\bin\\p6.exe --new dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20");
    EXPECT_EQ(actions[8], "WaitForSingleObject event ms=100");
    EXPECT_EQ(SlotProcess(6).dwProcessId, fake::Processes().back().pid);
}

TEST_F(StopTest, RestartOfAnEmptyConfiguredSlotLaunchesIt) {
    ConfigureProgram(8);
    RestartProcess(8);
    EXPECT_EQ(StopsAndStarts(fake::Calls()), Lines{"C8"});
    EXPECT_NE(SlotProcess(8).hProcess, nullptr);
}

TEST_F(StopTest, RestartOfASlotWhoseCommandLineWasRemovedLeavesItEmpty) {
    Launch(8);
    fake::RemoveIni(TestIniPath, "Process8", "CommandLine");
    fake::ClearCalls();
    RestartProcess(8);
    EXPECT_EQ(StopsAndStarts(fake::Calls()), Lines{"T8"});
    EXPECT_EQ(SlotProcess(8).hProcess, nullptr);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(LogMessages(), Lines{});
}

}  // namespace

namespace {

struct Report {
    uint64_t at;
    uint32_t checkpoint, hint;
    bool done;
};
std::vector<Report> Reports;

void RecordReport(uint32_t checkpoint, uint32_t waitHint, bool done) {
    Reports.push_back({fake::Now(), checkpoint, waitHint, done});
}

// A report is a round trip to the manager that costs as much as a program
// that leaves at once takes to go, so a stop reports no more often than
// every 20 ms, and no sooner than half the last hint; yet at least once a
// second while it lasts, during a program's long wait too, so that someone
// watching the checkpoint sees it move: each report, and the stopped one,
// comes within the hint of the one before and within a second, with the
// checkpoint one further. Slots of programs gone at once, of programs that
// leave late in their "PauseEnd", and of programs that stay to be ended.
TEST_F(StopTest, TheServicesStopReportsAtLeastOnceASecondWithinEachHintNoMoreOftenThanHalfOfIt) {
    // slot: "PauseEnd", and when the program leaves after its quit request
    // (0: it is gone before the stop; none: it stays until ended).
    struct Case {
        int slot;
        const char* pause;
        std::optional<uint32_t> leaves;
    };
    const Case cases[] = {{0, "100", 0},          {1, "30000", 29000},        {2, "100", std::nullopt},
                          {3, "100", 0},          {4, "30000", std::nullopt}, {5, "30000", 29500},
                          {6, "100", 0},          {7, "30000", 29900},        {8, "30000", std::nullopt},
                          {9, "60000", 59000},    {10, "100", 0},             {11, "30000", 29900},
                          {12, "100", 0},         {13, "100", std::nullopt}};
    uint64_t estimate = 0;
    for (const Case& c : cases) {
        fake::Process p = Launch(c.slot, {{"PauseEnd", c.pause}});
        if (c.leaves == 0u)
            fake::EndProcess(p.pid, 0);
        else if (c.leaves)
            fake::LeaveOnQuit(p.pid, 0, *c.leaves);
        estimate += std::stoul(c.pause) + 5000;
    }
    Reports.clear();
    fake::ClearCalls();
    uint32_t hint = BeginServiceStop();
    EXPECT_EQ(hint, estimate);
    Report last{fake::Now(), 1, hint, false};
    StopServiceSlots(RecordReport);
    ASSERT_FALSE(Reports.empty());
    EXPECT_TRUE(Reports.back().done);
    uint64_t took = Reports.back().at - last.at;
    EXPECT_GT(took, 200000u);  // over 3 minutes
    EXPECT_GE(Reports.size(), took / 1000);
    for (const Report& report : Reports) {
        SCOPED_TRACE(::testing::PrintToString(report.checkpoint) + " at " + std::to_string(report.at));
        EXPECT_LE(report.at - last.at, std::min<uint64_t>(last.hint, 1000));
        if (report.done) break;
        EXPECT_GE(report.at - last.at, std::min<uint64_t>(std::max<uint64_t>(last.hint / 2, 20), 1000));
        EXPECT_EQ(report.checkpoint, last.checkpoint + 1);
        last = report;
    }
    // The INI read once for the whole stop, estimate included, and none of
    // the slots' keys or sections looked up apart.
    EXPECT_EQ(fake::Calls({"ReadWholeFile"}), Lines{"ReadWholeFile " + std::string(IniPath)});
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA"}), Lines{});
    for (const Case& c : cases) EXPECT_FALSE(SlotOccupied(c.slot)) << c.slot;
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    ReopenLaunches();
}

// --- StopTogether -----------------------------------------------------------

// The slot of a launched program, from its pid or its thread's id.
std::string SlotOfProcess(uint32_t pid, uint32_t tid) {
    for (const fake::Process& p : fake::Processes())
        if (p.pid == pid || (tid != 0 && p.tid == tid)) return p.commandLine.substr(8, p.commandLine.find(".exe") - 8);
    return "?";
}

// The steps of a stop and the launches after it: "Q<slot>" a quit request,
// "W<slot> <ms>" a wait for a program, "T<slot>" a termination, "C<slot>" a launch.
Lines StopSteps(const Lines& actions) {
    Lines steps;
    for (const std::string& line : actions) {
        if (line.rfind("PostThreadMessageA tid=", 0) == 0) {
            steps.push_back("Q" + SlotOfProcess(0, std::stoul(line.substr(23))));
        } else if (line.rfind("WaitForSingleObject pid=", 0) == 0) {
            steps.push_back("W" + SlotOfProcess(std::stoul(line.substr(24)), 0) + " " +
                            line.substr(line.find("ms=") + 3));
        } else {
            Lines launchOrEnd = StopsAndStarts({line});
            steps.insert(steps.end(), launchOrEnd.begin(), launchOrEnd.end());
        }
    }
    return steps;
}

class StopTogetherTest : public StopTest {
protected:
    void SetUp() override {
        StopTest::SetUp();
        SetSetting("Settings", "StopTogether", "Yes");
    }
};

// Every request first, from 126 down; then each wait to its own "PauseEnd"
// from its own request, so that a program still there after another's wait
// is waited for only what is left of its own; then the terminations
// together, and one 5 s bound for all of them. The stop takes the longest
// "PauseEnd", not the sum, and the manager is told as much.
TEST_F(StopTogetherTest, AsksAllWaitsForEachFromItsRequestThenEndsTheRestTogether) {
    fake::Process p126 = Launch(126, {{"PauseEnd", "1000"}});
    fake::LeaveOnQuit(p126.pid, 0, 300);
    fake::Process p60 = Launch(60);  // "PauseEnd" 100, gone before the stop
    fake::EndProcess(p60.pid, 0);
    Launch(5, {{"PauseEnd", "500"}});
    Launch(0, {{"PauseEnd", "2000"}});
    Reports.clear();
    fake::ClearCalls();
    uint64_t before = fake::Now();
    EXPECT_EQ(BeginServiceStop(), 2000u + 5000);
    StopServiceSlots(RecordReport);
    // The waits in pieces of at most a second, each ending where a report
    // is due: slot 0's at 1 s, and the terminations' a second after the
    // report that follows the waits.
    EXPECT_EQ(StopSteps(Actions()), (Lines{"Q126", "Q60", "Q5", "Q0",                               // the requests
                                           "W126 1000", "W60 0", "W5 200", "W0 500", "W0 1000",  // their waits
                                           "T5", "T0", "W5 1000", "W0 1000"}));                   // the rest ended
    EXPECT_EQ(fake::Now() - before, 2000u);
    // The handler's estimate covers the requests, sent at once: a second
    // later, what is left of the longest wait and its termination; once the
    // waits are over, the termination's bound, which the forced report of
    // the same moment leaves as it is.
    ASSERT_EQ(Reports.size(), 3u);
    EXPECT_EQ(Reports[0].at - before, 1000u);
    EXPECT_EQ(Reports[0].checkpoint, 2u);
    EXPECT_EQ(Reports[0].hint, 1000u + 5000);
    EXPECT_EQ(Reports[1].at - before, 2000u);
    EXPECT_EQ(Reports[1].checkpoint, 3u);
    EXPECT_EQ(Reports[1].hint, 5000u);
    EXPECT_TRUE(Reports[2].done);
    for (int slot : {0, 5, 60, 126}) EXPECT_FALSE(SlotOccupied(slot)) << slot;
    EXPECT_EQ(fake::ProcessById(p126.pid)->exitCode, 0u);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(LogMessages(), Lines{});
    ReopenLaunches();
}

// "-b 127": the launches come only once every program is gone, from 0 up.
TEST_F(StopTogetherTest, RestartAllLaunchesOnlyOnceEveryProgramIsGone) {
    for (int slot : {0, 2, 126}) Launch(slot);
    fake::ClearCalls();
    uint64_t before = fake::Now();
    RestartAllProcesses();
    EXPECT_EQ(StopSteps(Actions()), (Lines{"Q126", "Q2", "Q0", "W126 100", "W2 0", "W0 0", "T126", "T2", "T0",
                                           "W126 5000", "W2 5000", "W0 5000", "C0", "C2", "C126"}));
    EXPECT_EQ(fake::Now() - before, 100u + 3 * 100);  // one wait, then three launches' "PauseStart"
    EXPECT_EQ(fake::LiveProcessCount(), 3);
}

// While a stop together waits, its slots are marked Stopping and hold no
// lock: neither the monitor's pass nor the watch's takes an end it sees
// there for its own, relaunching the slot beside the stop.
TEST_F(StopTogetherTest, NoRelauncherTouchesASlotBeingStopped) {
    for (const char* watch : {"No", "Yes"}) {
        SCOPED_TRACE(watch);
        SetUp();
        SetSetting("Settings", "WatchExits", watch);
        if (std::string(watch) == "Yes") {
            ASSERT_EQ(StartExitWatch(), 1);
        }
        fake::Process p = Launch(3, {{"Restart", "Yes"}});
        SlotStop stop;
        LockSlot(3);
        ASSERT_TRUE(AskToStop(3, nullptr, &stop));
        UnlockSlot(3);
        fake::EndProcess(p.pid, 4);
        CheckAllProcesses();
        EXPECT_EQ(fake::LaunchCount(), 1);
        EXPECT_EQ(SlotProcess(3).dwProcessId, p.pid);
        EXPECT_EQ(ReadSlot(3).state, SlotState::Stopping);
        LockSlot(3);
        EXPECT_TRUE(FinishStop(3, stop, AwaitLeaving(3, stop)));
        UnlockSlot(3);
        EXPECT_EQ(ReadSlot(3).lastExitCode, 4u);
        EXPECT_FALSE(SlotOccupied(3));
        if (std::string(watch) == "Yes") EndExitWatch();
        EXPECT_EQ(fake::OpenHandleCount(), 0);
    }
}

}  // namespace
