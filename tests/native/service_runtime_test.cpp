// The service runtime through the double's dispatcher: the status reports,
// every control code, the failures of the connection, and a stop that
// arrives while ServiceMain is still launching.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/service_runtime.h"
#include "supervisor/process_table.h"
#include "test_support.h"

namespace {

std::vector<uint32_t> ReportedStates() {
    std::vector<uint32_t> states;
    for (const fake::StatusReport& report : fake::StatusReports()) states.push_back(report.status.dwCurrentState);
    return states;
}

std::string Report(uint32_t state) {
    return "SetServiceStatus state=" + std::to_string(state) +
           " type=0x30 accepted=7 exit=0 specific=0 checkpoint=0 hint=0";
}

class ServiceRuntimeTest : public CoreTest {
protected:
    static int RunWith(const std::vector<uint32_t>& controls, int controlsAfterLaunches = -1) {
        fake::ConnectDispatcher({{"Quorvane", "start-arg"}, controls, controlsAfterLaunches});
        return RunAsService();
    }
};

TEST_F(ServiceRuntimeTest, ReportsRunningOnceBeforeLaunchingTheSlotsInOrder) {
    ConfigureProgram(2);
    ConfigureProgram(0);
    EXPECT_EQ(RunWith({}), 1);
    EXPECT_EQ(Actions(), (Lines{"_beginthread stack=0", "StartServiceCtrlDispatcherA Quorvane",
                                "RegisterServiceCtrlHandlerA Quorvane", Report(os::SERVICE_RUNNING),
                                "CreateProcessA cmd=C:\\bin\\p0.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=1 priority=0x20",
                                "Sleep 100",
                                "CreateProcessA cmd=C:\\bin\\p2.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=1 priority=0x20",
                                "Sleep 100"}));
    ASSERT_EQ(fake::StatusReports().size(), 1u);
    os::ServiceStatus reported = fake::StatusReports()[0].status;
    EXPECT_EQ(reported.dwServiceType, 0x30u);
    EXPECT_EQ(reported.dwControlsAccepted, 7u);
    EXPECT_EQ(fake::LiveProcessCount(), 2);
    EXPECT_EQ(LogMessages(), Lines{});
}

struct ControlCase {
    const char* title;
    std::vector<uint32_t> controls;
    std::vector<uint32_t> states;  // reported, the first one by ServiceMain
    Lines stopsAndStarts;          // after the first control
    Lines messages;
    int live;  // programs running at the end
};

TEST_F(ServiceRuntimeTest, CarriesOutEachControl) {
    const ControlCase cases[] = {
        {"stop", {1}, {4, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"shutdown", {5}, {4, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"pause", {2}, {4, 7}, {}, {}, 3},
        {"pause, continue", {2, 3}, {4, 7, 4}, {}, {}, 3},
        {"interrogate", {4}, {4, 4}, {}, {}, 3},
        {"restart slot 0", {128}, {4, 4}, {"T0", "C0"}, {}, 3},
        {"restart slot 2", {130}, {4, 4}, {"T2", "C2"}, {}, 3},
        {"restart slot 126", {254}, {4, 4}, {"T126", "C126"}, {}, 3},
        {"restart an empty slot", {129}, {4, 4}, {}, {}, 3},
        {"restart all", {255}, {4, 4}, {"T126", "T2", "T0", "C0", "C2", "C126"}, {}, 3},
        {"restart while paused", {2, 130}, {4, 7, 7}, {"T2", "C2"}, {}, 3},
        {"stop while paused", {2, 1}, {4, 7, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"nothing after the stopped report", {1, 130}, {4, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"code 127", {127}, {4, 4}, {}, {"Unrecognized opcode 127"}, 3},
        {"code 6", {6}, {4, 4}, {}, {"Unrecognized opcode 6"}, 3},
        {"code 0", {0}, {4, 4}, {}, {"Unrecognized opcode 0"}, 3},
        {"code 256", {256}, {4, 4}, {}, {"Unrecognized opcode 256"}, 3},
        {"code 1000 while paused", {2, 1000}, {4, 7, 7}, {}, {"Unrecognized opcode 1000"}, 3},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        for (int slot : {0, 2, 126}) ConfigureProgram(slot);
        EXPECT_EQ(RunWith(c.controls), 1);
        EXPECT_EQ(ReportedStates(), c.states);
        EXPECT_EQ(StopsAndStarts(CallsFrom("Control ")), c.stopsAndStarts);
        EXPECT_EQ(LogMessages(), c.messages);
        EXPECT_EQ(fake::LiveProcessCount(), c.live);
        EXPECT_EQ(fake::OpenHandleCount(), 2 * c.live);
        // One report per control, after its action.
        Lines afterFirst = CallsFrom("Control ");
        ASSERT_FALSE(afterFirst.empty());
        EXPECT_EQ(afterFirst.back().rfind("SetServiceStatus ", 0), 0u) << afterFirst.back();
        EXPECT_EQ(fake::CallCount("SetServiceStatus"), static_cast<int>(c.states.size()));
        EXPECT_EQ(CurrentServiceStatus().dwCurrentState, c.states.back());
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(ServiceRuntimeTest, AStopIsReportedOnceAsStoppedAfterTheLastProgramIsGone) {
    for (int slot : {0, 2, 126}) ConfigureProgram(slot);
    RunWith({1});
    Lines afterStop = CallsFrom("Control 1");
    ASSERT_FALSE(afterStop.empty());
    EXPECT_EQ(afterStop.back(), Report(os::SERVICE_STOPPED));
    Lines actions = Actions();
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(Lines(actions.end() - 2, actions.end()),
              (Lines{"CloseHandle process " + std::to_string(fake::Processes()[0].pid), Report(os::SERVICE_STOPPED)}));
    ASSERT_EQ(fake::StatusReports().size(), 2u);
    EXPECT_EQ(fake::StatusReports()[1].liveProcesses, 0);
}

TEST_F(ServiceRuntimeTest, AFailedHandlerRegistrationLaunchesNothing) {
    ConfigureProgram(0);
    fake::Fail("RegisterServiceCtrlHandlerA", os::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(RunWith({1}), 1);
    EXPECT_EQ(LogMessages(), Lines{"RegisterServiceCtrlHandler failed, error code = 1060"});
    EXPECT_EQ(fake::CallCount("SetServiceStatus"), 0);
    EXPECT_EQ(fake::LaunchCount(), 0);
}

TEST_F(ServiceRuntimeTest, AFailedStatusReportIsLoggedAndTheServiceGoesOn) {
    ConfigureProgram(0);
    fake::Fail("SetServiceStatus", os::ERROR_INVALID_HANDLE);     // ServiceMain's
    fake::Fail("SetServiceStatus", os::ERROR_ACCESS_DENIED, 2);  // the pause's
    EXPECT_EQ(RunWith({2, 3}), 1);
    EXPECT_EQ(LogMessages(), (Lines{"SetServiceStatus failed, error code = 6", "SetServiceStatus failed, error code = 5"}));
    EXPECT_EQ(fake::LaunchCount(), 1);
    EXPECT_EQ(ReportedStates(), std::vector<uint32_t>{4});  // the continue's, the one that got through
}

TEST_F(ServiceRuntimeTest, WithoutTheMonitorThreadTheServiceStillConnects) {
    fake::Fail("_beginthread", 8);
    EXPECT_EQ(RunAsService(), 0);
    EXPECT_EQ(LogMessages(), (Lines{"_beginthread failed, error code = 8",
                                    "StartServiceCtrlDispatcher failed, error code = 1063"}));
}

TEST_F(ServiceRuntimeTest, StartsTheExitMonitorBeforeConnecting) {
    fake::RunThreads(true);
    SetSetting("Settings", "CheckProcessSeconds", "30");
    fake::OnSleep([](uint32_t ms) {
        if (ms == 30000) fake::ParkThisThread();
    });
    EXPECT_EQ(RunAsService(), 0);
    EXPECT_EQ(LogMessages(), Lines{"StartServiceCtrlDispatcher failed, error code = 1063"});
    ASSERT_TRUE(fake::WaitForParked(1));  // the monitor waits out its first period
    EXPECT_EQ(fake::Calls({"_beginthread", "StartServiceCtrlDispatcherA"}).front(), "_beginthread stack=0");
}

// Many slots with a long "PauseStart", ServiceMain slowed down in real time at
// each of those waits, and a stop or shutdown delivered after the fifth
// launch: the handler passes the high slots while the launch loop is still
// at the low ones.
TEST_F(ServiceRuntimeTest, AStopDuringTheFirstLaunchesLeavesNothingRunning) {
    for (uint32_t stop : {os::SERVICE_CONTROL_STOP, os::SERVICE_CONTROL_SHUTDOWN}) {
        SCOPED_TRACE(stop);
        SetUp();
        for (int slot = 0; slot < SlotCount; ++slot) ConfigureProgram(slot, {{"PauseStart", "30000"}});
        fake::OnSleep([](uint32_t ms) {
            if (ms == 30000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        EXPECT_EQ(RunWith({stop}, 5), 1);

        EXPECT_LT(fake::LaunchCount(), SlotCount) << "the stop came after the launch loop";
        EXPECT_EQ(ReportedStates(), (std::vector<uint32_t>{os::SERVICE_RUNNING, os::SERVICE_STOPPED}));
        ASSERT_EQ(fake::StatusReports().size(), 2u);
        EXPECT_EQ(fake::StatusReports()[1].liveProcesses, 0);
        EXPECT_EQ(fake::LiveProcessCount(), 0);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        // At most the launch under way when the control came; none once the
        // handler has begun to stop programs.
        int launchesSinceControl = 0;
        for (const std::string& order : StopsAndStarts(CallsFrom("Control "))) launchesSinceControl += order[0] == 'C';
        EXPECT_LE(launchesSinceControl, 1);
        int terminations = 0;
        for (const std::string& order : StopsAndStarts(fake::Calls())) terminations += order[0] == 'T';
        EXPECT_EQ(terminations, fake::LaunchCount());
        Lines sinceFirstStop = CallsFrom("PostThreadMessageA ");
        for (const std::string& line : sinceFirstStop) EXPECT_NE(line.rfind("CreateProcessA ", 0), 0u) << line;
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

}  // namespace
