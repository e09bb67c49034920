// StopProcess and the restarts built on it: the quit request, the wait of up
// to "PauseEnd" for the program, the termination and its wait, the handles,
// and the slot orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}),
              (Lines{"GetPrivateProfileStringA [Process3] PauseEnd size=500",
                     "GetPrivateProfileStringA [Process3] StopRequest size=500"}));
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

std::vector<std::string> ProgressReports;

void RecordProgress(uint32_t checkpoint, uint32_t waitHint, bool done) {
    ProgressReports.push_back(std::to_string(checkpoint) + " " + std::to_string(waitHint) + (done ? " done" : ""));
}

// A progress report is a round trip to the manager that costs as much as a
// program that leaves at once takes: slots that go that fast are reported
// together, one report at most every 20 ms, while a slot that took its time
// still gets one of its own.
TEST_F(StopTest, TheServicesStopReportsQuickSlotsTogether) {
    for (int slot = 0; slot < 6; ++slot) {
        fake::Process p = Launch(slot);
        if (slot != 3) fake::EndProcess(p.pid, 0);
    }
    ProgressReports.clear();
    uint32_t hint = BeginServiceStop();
    // Each slot its "PauseEnd" and the 5 s bound of its termination.
    EXPECT_EQ(hint, 6u * (100 + 5000));
    uint64_t before = fake::Now();
    StopServiceSlots(RecordProgress);
    // 5 and 4 leave no time for a report; 3 waits its "PauseEnd" and is
    // reported, with 2, 1 and 0 left; those go at once, and then the stop is done.
    EXPECT_EQ(ProgressReports, (Lines{"2 " + std::to_string(3 * (100 + 5000)), "0 0 done"}));
    EXPECT_EQ(fake::Now() - before, 100u);
    for (int slot = 0; slot < 6; ++slot) EXPECT_FALSE(SlotOccupied(slot)) << slot;
    ReopenLaunches();
}

}  // namespace
