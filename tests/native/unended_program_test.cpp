// A program that a stop cannot end keeps its slot: it stays supervised, a
// restart does not launch a second copy beside it, and the stop of the
// service still reports stopped, with the error as its exit code.
#include <gtest/gtest.h>

#include "service/service_runtime.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

class UnendedProgramTest : public CoreTest {};

TEST_F(UnendedProgramTest, KeepsItsSlotAndARestartLaunchesNoSecondCopy) {
    ConfigureProgram(0);
    ASSERT_EQ(StartProcess(0), 1);
    uint32_t pid = fake::Processes().back().pid;
    fake::Fail("TerminateProcess", os::ERROR_ACCESS_DENIED);
    RestartProcess(0);
    EXPECT_EQ(LogMessages(), Lines{"Failed to end process 0, error code = 5"});
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.process.dwProcessId, pid);
    EXPECT_EQ(record.state, SlotState::Running);
    EXPECT_EQ(fake::LaunchCount(), 1);
    // Once it can be ended, the next stop ends it and empties the slot.
    StopProcess(0);
    EXPECT_FALSE(SlotOccupied(0));
    EXPECT_EQ(fake::ProcessById(pid)->state, fake::ProcessState::Ended);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(UnendedProgramTest, TheServiceStillReportsStoppedWithTheErrorAsItsExitCode) {
    ConfigureProgram(0);
    ConfigureProgram(2);
    fake::ConnectDispatcher({{"Quorvane"}, {os::SERVICE_CONTROL_STOP}, -1});
    // Slot 2 is stopped first; its program refuses to go.
    fake::Fail("TerminateProcess", os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(RunAsService(), 1);
    std::vector<fake::StatusReport> reports = fake::StatusReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status.dwCurrentState, os::SERVICE_STOPPED);
    EXPECT_EQ(reports.back().status.dwWin32ExitCode, os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(LogMessages(), Lines{"Failed to end process 2, error code = 5"});
    EXPECT_EQ(fake::LiveProcessCount(), 1);
    EXPECT_TRUE(SlotOccupied(2));
}

}  // namespace
