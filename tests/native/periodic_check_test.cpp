// The exit monitor: its period, the thread's first pass one period after it
// starts, and what one pass does to each occupied slot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

struct PeriodCase {
    const char* checkProcess;  // nullptr: key missing
    const char* checkProcessSeconds;
    uint32_t milliseconds;
};

const PeriodCase PeriodCases[] = {
    {nullptr, nullptr, 600000},
    {"0", nullptr, 600000},
    {"2", "7", 120000},
    {"5", nullptr, 300000},
    {"1", "0", 60000},
    {"0", "30", 30000},
    {"-1", "30", 30000},
    {"abc", "45s", 45000},
    {"0", "0", 0},
    {nullptr, "-5", 0},
    {"ten", "ten", 0},
    {"0", "2147483", 2147483000},
    // Periods past the largest signed 32-bit count of milliseconds are held there.
    {"0", "2147484", INT32_MAX},
    {"35791", nullptr, 2147460000},
    {"35792", nullptr, INT32_MAX},
    {"2147483647", nullptr, INT32_MAX},
    {"0", "2147483647", INT32_MAX},
    {"0", "4294967297", INT32_MAX},  // the seconds are held at their limit, as any number is
};

class ExitMonitorTest : public CoreTest {
protected:
    static fake::Process Launch(int slot, const char* restart) {
        ConfigureProgram(slot);
        if (restart) SetSetting("Process" + std::to_string(slot), "Restart", restart);
        EXPECT_EQ(StartProcess(slot), 1);
        return fake::Processes().back();
    }

    static Lines Relaunch(const fake::Process& ended, int slot) {
        return {"GetExitCodeProcess pid=" + std::to_string(ended.pid),
                "CloseHandle thread " + std::to_string(ended.tid),
                "CloseHandle process " + std::to_string(ended.pid),
                "CreateProcessA cmd=" + Program(slot) + " dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20",
                "WaitForSingleObject event ms=100"};
    }
};

TEST_F(ExitMonitorTest, ThePeriodComesFromCheckProcessOverCheckProcessSeconds) {
    for (const PeriodCase& c : PeriodCases) {
        SCOPED_TRACE(std::string(c.checkProcess ? c.checkProcess : "missing") + " / " +
                     (c.checkProcessSeconds ? c.checkProcessSeconds : "missing"));
        SetUp();
        if (c.checkProcess) SetSetting("Settings", "CheckProcess", c.checkProcess);
        if (c.checkProcessSeconds) SetSetting("Settings", "CheckProcessSeconds", c.checkProcessSeconds);
        EXPECT_EQ(MonitorPeriodMilliseconds(), c.milliseconds);
    }
}

TEST_F(ExitMonitorTest, APeriodOfZeroEndsTheThreadAtOnce) {
    SetSetting("Settings", "CheckProcessSeconds", "0");
    Launch(0, "Yes");
    fake::ClearCalls();
    CheckProcessThread(nullptr);  // returns: there is no monitoring
    EXPECT_EQ(Actions(), Lines{});
}

TEST_F(ExitMonitorTest, TheThreadPassesOnePeriodAfterItStartsAndAfterEachPass) {
    SetSetting("Settings", "CheckProcessSeconds", "30");
    fake::Process first = Launch(1, "Yes");
    fake::EndProcess(first.pid, 3);
    fake::ClearCalls();
    auto periods = std::make_shared<std::atomic<int>>(0);
    fake::OnSleep([periods](uint32_t ms) {
        if (ms != 30000) return;
        // The period is fixed when the thread starts: an edit changes nothing.
        if (++*periods == 1) fake::SetIni(TestIniPath, "Settings", "CheckProcessSeconds", "10");
        if (*periods == 3) fake::ParkThisThread();
    });
    std::thread(CheckProcessThread, nullptr).detach();
    ASSERT_TRUE(fake::WaitForParked(1));

    fake::Process second = fake::Processes().back();
    Lines expected{"Sleep 30000"};
    for (const std::string& line : Relaunch(first, 1)) expected.push_back(line);
    expected.push_back("Sleep 30000");
    expected.push_back("GetExitCodeProcess pid=" + std::to_string(second.pid));
    expected.push_back("Sleep 30000");
    EXPECT_EQ(Actions(), expected);
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}).front(),
              "GetPrivateProfileStringA [Settings] CheckProcess size=500");
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 1"});
    EXPECT_EQ(SlotProcess(1).dwProcessId, second.pid);
}

TEST_F(ExitMonitorTest, APassLeavesADoneProgramsSlotDone) {
    SetSetting("Process1", "DoneExitCodes", "3");
    fake::EndProcess(Launch(1, "Yes").pid, 3);
    fake::EndProcess(Launch(2, "Yes").pid, 4);
    CheckAllProcesses();
    EXPECT_EQ(ReadSlot(1).state, SlotState::Done);
    EXPECT_EQ(ReadSlot(1).lastExitCode, 3u);
    EXPECT_EQ(ReadSlot(2).state, SlotState::Running);
    EXPECT_EQ(fake::LaunchCount(), 3);
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 2"});
}

struct PassCase {
    const char* title;
    const char* restart;
    bool ends;
    uint32_t exitCode;
    bool relaunched;
};

TEST_F(ExitMonitorTest, APassRelaunchesEndedProgramsWhoseSlotAsksForIt) {
    const PassCase cases[] = {
        {"ended, Restart yes", "Yes", true, 0, true},
        {"ended with an error, Restart 1", "1", true, 1, true},
        {"ended, Restart y", "y", true, 3, true},
        {"ended with 259, taken for running", "Yes", true, os::STILL_ACTIVE, false},
        {"running", "Yes", false, 0, false},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        fake::Process p = Launch(1, c.restart);
        if (c.ends) fake::EndProcess(p.pid, c.exitCode);
        fake::ClearCalls();
        CheckAllProcesses();
        if (c.relaunched) {
            EXPECT_EQ(Actions(), Relaunch(p, 1));
            EXPECT_EQ(LogMessages(), Lines{"Restarted process 1"});
            EXPECT_EQ(SlotProcess(1).dwProcessId, fake::Processes().back().pid);
            EXPECT_EQ(fake::OpenHandleCount(), 2);
        } else {
            EXPECT_EQ(Actions(), Lines{"GetExitCodeProcess pid=" + std::to_string(p.pid)});
            EXPECT_EQ(LogMessages(), Lines{});
            EXPECT_EQ(SlotProcess(1).hProcess, p.process);
        }
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(ExitMonitorTest, ASlotWithoutRestartKeepsItsEndedProgramAndHandles) {
    for (const char* restart : {static_cast<const char*>(nullptr), "No", "N", "0", "true", ""}) {
        SCOPED_TRACE(restart ? restart : "missing");
        SetUp();
        fake::Process p = Launch(2, restart);
        fake::EndProcess(p.pid, 0);
        fake::ClearCalls();
        CheckAllProcesses();
        EXPECT_EQ(Actions(), Lines{});
        EXPECT_EQ(SlotProcess(2).hProcess, p.process);
        EXPECT_EQ(fake::OpenHandleCount(), 2);
    }
}

TEST_F(ExitMonitorTest, AChangeOfRestartTakesEffectAtTheNextPass) {
    fake::Process p = Launch(2, "No");
    fake::EndProcess(p.pid, 0);
    CheckAllProcesses();
    EXPECT_EQ(fake::LaunchCount(), 1);
    SetSetting("Process2", "Restart", "Yes");
    CheckAllProcesses();
    EXPECT_EQ(fake::LaunchCount(), 2);
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 2"});
}

TEST_F(ExitMonitorTest, AnUnreadableExitCodeIsLoggedAndTheSlotLookedAtAgainNextPass) {
    fake::Process p = Launch(4, "Yes");
    fake::EndProcess(p.pid, 0);
    fake::Fail("GetExitCodeProcess", os::ERROR_ACCESS_DENIED);
    CheckAllProcesses();
    EXPECT_EQ(LogMessages(), Lines{"GetExitCodeProcess failed, error code = 5"});
    EXPECT_EQ(SlotProcess(4).hProcess, p.process);
    EXPECT_EQ(fake::LaunchCount(), 1);
    CheckAllProcesses();
    EXPECT_EQ(LogMessages(), (Lines{"GetExitCodeProcess failed, error code = 5", "Restarted process 4"}));
}

TEST_F(ExitMonitorTest, AFailedRelaunchLeavesTheSlotEmptyAndIsNotRetried) {
    fake::Process p = Launch(4, "Yes");
    fake::EndProcess(p.pid, 0);
    fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND);
    CheckAllProcesses();
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program 'C:\\bin\\p4.exe', error code = 2"});
    EXPECT_EQ(SlotProcess(4).hProcess, nullptr);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    fake::ClearCalls();
    CheckAllProcesses();
    EXPECT_EQ(Actions(), Lines{});
    EXPECT_EQ(fake::LaunchCount(), 1);
}

TEST_F(ExitMonitorTest, APassGoesFromSlotZeroUp) {
    std::vector<fake::Process> ended;
    for (int slot : {126, 5, 0}) {
        ended.push_back(Launch(slot, "Yes"));
        fake::EndProcess(ended.back().pid, 0);
    }
    CheckAllProcesses();
    EXPECT_EQ(LogMessages(), (Lines{"Restarted process 0", "Restarted process 5", "Restarted process 126"}));
}

}  // namespace
