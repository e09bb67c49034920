// The service runtime through the double's dispatcher: the status reports,
// every control code, the stop answered as pending and carried out by the
// control worker, restart requests answered within their bound, the failures
// of the connection, and a stop that arrives while ServiceMain is launching.
// Time is the double's virtual clock: the waits of the service's threads pass
// as they would on a machine, in the order of their deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/service_runtime.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

std::vector<uint32_t> ReportedStates() {
    std::vector<uint32_t> states;
    for (const fake::StatusReport& report : fake::StatusReports()) states.push_back(report.status.dwCurrentState);
    return states;
}

std::string Report(uint32_t state, uint32_t checkpoint = 0, uint32_t hint = 0) {
    return "SetServiceStatus state=" + std::to_string(state) + " type=0x30 accepted=263 exit=0 specific=0 checkpoint=" +
           std::to_string(checkpoint) + " hint=" + std::to_string(hint);
}

// The reported states with each run of stop-pending reports folded into one.
std::vector<uint32_t> FoldedStates() {
    std::vector<uint32_t> states;
    for (uint32_t state : ReportedStates())
        if (states.empty() || state != os::SERVICE_STOP_PENDING || states.back() != state) states.push_back(state);
    return states;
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
    EXPECT_EQ(fake::Calls({"_beginthread", "CreateThread", "StartServiceCtrlDispatcherA", "RegisterServiceCtrlHandlerA",
                           "SetServiceStatus", "CreateProcessA"}),
              (Lines{"_beginthread stack=0", "StartServiceCtrlDispatcherA Quorvane",
                     // The status publisher's thread, then the control worker's.
                     "RegisterServiceCtrlHandlerA Quorvane", Report(os::SERVICE_RUNNING), "CreateThread", "CreateThread",
                     "CreateProcessA cmd=C:\\bin\\p0.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20",
                     "CreateProcessA cmd=C:\\bin\\p2.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20"}));
    // Each launch is followed by its "PauseStart" before the next one.
    Lines launchesAndPauses;
    for (const std::string& line : fake::Calls({"CreateProcessA", "WaitForSingleObject"}))
        if (line.rfind("WaitForSingleObject event ms=100", 0) == 0 || line.rfind("CreateProcessA", 0) == 0)
            launchesAndPauses.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(launchesAndPauses, (Lines{"CreateProcessA", "WaitForSingleObject", "CreateProcessA", "WaitForSingleObject"}));
    // Which slots are configured comes from one read of the INI: only those
    // look their settings up, each at its launch.
    EXPECT_EQ(fake::Calls({"ReadWholeFile"}), Lines{"ReadWholeFile C:\\qv\\quorvane.ini"});
    Lines commandLines;
    for (const std::string& call : fake::Calls({"GetPrivateProfileStringA"}))
        if (call.find(" CommandLine ") != std::string::npos) commandLines.push_back(call);
    EXPECT_EQ(commandLines, (Lines{"GetPrivateProfileStringA [Process0] CommandLine size=500",
                                   "GetPrivateProfileStringA [Process2] CommandLine size=500"}));
    ASSERT_EQ(fake::StatusReports().size(), 1u);
    os::ServiceStatus reported = fake::StatusReports()[0].status;
    EXPECT_EQ(reported.dwServiceType, 0x30u);
    // Stop, pause and continue, shutdown and pre-shutdown.
    EXPECT_EQ(reported.dwControlsAccepted, 0x107u);
    EXPECT_EQ(fake::LiveProcessCount(), 2);
    EXPECT_EQ(fake::OpenHandleCount(), 4);  // the worker's thread is gone and closed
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
        {"stop", {1}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"shutdown", {5}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"pre-shutdown", {15}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"pause", {2}, {4, 7}, {}, {}, 3},
        {"pause, continue", {2, 3}, {4, 7, 4}, {}, {}, 3},
        {"interrogate", {4}, {4, 4}, {}, {}, 3},
        {"restart slot 0", {128}, {4, 4}, {"T0", "C0"}, {}, 3},
        {"restart slot 2", {130}, {4, 4}, {"T2", "C2"}, {}, 3},
        {"restart slot 126", {254}, {4, 4}, {"T126", "C126"}, {}, 3},
        {"restart an empty slot", {129}, {4, 4}, {}, {}, 3},
        {"restart all", {255}, {4, 4}, {"T126", "T2", "T0", "C0", "C2", "C126"}, {}, 3},
        {"restart while paused", {2, 130}, {4, 7, 7}, {"T2", "C2"}, {}, 3},
        {"stop while paused", {2, 1}, {4, 7, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"pause and continue while stopping change nothing", {1, 2, 3}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"a restart after the stop launches nothing", {1, 130}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        // Under Wine a pre-shutdown cannot be sent, and the manager makes
        // its own only once no ordinary program runs: these races are shown here.
        {"a second stop is answered and changes nothing", {1, 1}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"a pre-shutdown during the stop", {1, 15}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"a stop during the pre-shutdown", {15, 1}, {4, 3, 1}, {"T126", "T2", "T0"}, {}, 0},
        {"a stop after a restart of every slot", {255, 1}, {4, 4, 3, 1},
         {"T126", "T2", "T0", "C0", "C2", "C126", "T126", "T2", "T0"}, {}, 0},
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
        EXPECT_EQ(FoldedStates(), c.states);
        EXPECT_EQ(StopsAndStarts(CallsFrom("Control ")), c.stopsAndStarts);
        EXPECT_EQ(LogMessages(), c.messages);
        EXPECT_EQ(fake::LiveProcessCount(), c.live);
        EXPECT_EQ(fake::OpenHandleCount(), 2 * c.live);
        // Every report got through, and the last one is the state the service is in.
        EXPECT_EQ(fake::CallCount("SetServiceStatus"), static_cast<int>(ReportedStates().size()));
        EXPECT_EQ(CurrentServiceStatus().dwCurrentState, c.states.back());
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// With no program to stop, no launch under way and no request queued, the
// stop is over before the handler returns: one report, the stopped one, as
// a service with nothing to stop makes it, no setting read and no status
// file written again when it already shows every slot as it is. (A stop
// that meets a launch under way goes the way of every other stop:
// AStopEndsAPauseStartUnderWay.)
TEST_F(ServiceRuntimeTest, AStopWithNothingToStopIsDoneInTheHandlerWithOneReport) {
    RunWith({1});
    EXPECT_EQ(fake::Calls({"SetServiceStatus"}), (Lines{Report(os::SERVICE_RUNNING), Report(os::SERVICE_STOPPED)}));
    Lines afterStop = CallsFrom("Control 1");
    for (const std::string& call : afterStop) {
        EXPECT_EQ(call.find("ReadWholeFile C:\\qv\\quorvane.ini"), std::string::npos) << call;
        EXPECT_EQ(call.find("GetPrivateProfile"), std::string::npos) << call;
    }
}

TEST_F(ServiceRuntimeTest, AStopIsAnsweredPendingThenReportsItsProgressAndStoppedOnceTheLastProgramIsGone) {
    ConfigureProgram(0, {{"PauseEnd", "300"}});
    ConfigureProgram(2);  // "PauseEnd" 100
    ConfigureProgram(126, {{"PauseEnd", "-1"}});  // 50
    RunWith({1});
    // The stop is reported pending at once, with a provisional hint; then
    // with the estimate: each occupied slot may take its "PauseEnd" and the
    // 5 s bound of its termination. The 450 ms the stop takes are far less
    // than half of that, so no report comes between it and the stopped one.
    Lines reports = fake::Calls({"SetServiceStatus"});
    EXPECT_EQ(reports, (Lines{Report(os::SERVICE_RUNNING), Report(os::SERVICE_STOP_PENDING, 0, 1000),
                              Report(os::SERVICE_STOP_PENDING, 1, 15450), Report(os::SERVICE_STOPPED)}));
    // Pending before the estimate read any setting (Wine's manager ends a
    // service that is sent another control before its stop is seen pending),
    // estimated before any program was touched, stopped after the last is gone.
    Lines afterStop = CallsFrom("Control 1");
    auto first = [&](const std::string& start) {
        for (size_t i = 0; i < afterStop.size(); ++i)
            if (afterStop[i].rfind(start, 0) == 0) return i;
        return afterStop.size();
    };
    size_t pending = first(Report(os::SERVICE_STOP_PENDING, 0, 1000));
    size_t estimated = first(Report(os::SERVICE_STOP_PENDING, 1, 15450));
    ASSERT_LT(estimated, afterStop.size());
    EXPECT_LT(pending, first("ReadWholeFile"));
    EXPECT_LT(first("ReadWholeFile"), estimated);
    EXPECT_LT(estimated, first("PostThreadMessageA"));
    std::vector<fake::StatusReport> statuses = fake::StatusReports();
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[1].liveProcesses, 3);
    EXPECT_EQ(statuses.back().liveProcesses, 0);
    // The programs ignore the quit request: each costs its whole "PauseEnd".
    EXPECT_EQ(statuses.back().at - statuses[1].at, 450u);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// A restart is answered once it is done, or after 8 s when it takes longer;
// then it goes on after the answer.
TEST_F(ServiceRuntimeTest, ARestartIsAnsweredWhenDoneOrAfterEightSeconds) {
    const std::pair<const char*, uint64_t> cases[] = {{"1000", 100 + 1000}, {"10000", 8000}};
    for (const auto& [pauseStart, answeredAfter] : cases) {
        SCOPED_TRACE(pauseStart);
        SetUp();
        ConfigureProgram(0, {{"PauseStart", pauseStart}});
        RunWith({128});
        std::vector<fake::StatusReport> statuses = fake::StatusReports();
        ASSERT_EQ(statuses.size(), 2u);
        // The control came after the first launch and its pause.
        uint64_t arrived = std::stoull(pauseStart);
        EXPECT_EQ(statuses[1].at - arrived, answeredAfter);
        EXPECT_EQ(statuses[1].status.dwCurrentState, os::SERVICE_RUNNING);
        // Either way the restart was finished: relaunched, and its pause over.
        EXPECT_EQ(fake::LaunchCount(), 2);
        EXPECT_EQ(fake::LiveProcessCount(), 1);
        EXPECT_GE(fake::Now(), arrived + 100 + std::stoull(pauseStart));
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// A restart that outlasts its answer, a stop arriving during it, then a
// restart arriving after the stop: the stop ends the restart's pause, runs
// next, and the late restart launches nothing.
TEST_F(ServiceRuntimeTest, QueuedControlsRunInOrderAndTheStopClosesLaunchesAtOnce) {
    ConfigureProgram(0, {{"PauseStart", "20000"}});
    ConfigureProgram(1, {{"PauseStart", "0"}});
    RunWith({128, 1, 129});
    Lines orders = StopsAndStarts(CallsFrom("Control 128"));
    EXPECT_EQ(orders, (Lines{"T0", "C0", "T1", "T0"}));
    EXPECT_EQ(FoldedStates(), (std::vector<uint32_t>{4, 4, 3, 1}));
    std::vector<fake::StatusReport> statuses = fake::StatusReports();
    // The first loop paused 20 s after slot 0; the restart was answered 8 s
    // after it arrived; its own 20 s pause was cut short by the stop.
    EXPECT_EQ(statuses[1].at, 20000u + 8000u);
    EXPECT_LT(statuses.back().at, 20000u + 100u + 20000u);
    EXPECT_EQ(statuses.back().liveProcesses, 0);
    EXPECT_EQ(fake::LaunchCount(), 3);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(ServiceRuntimeTest, AStopEndsAPauseStartUnderWay) {
    ConfigureProgram(0, {{"PauseStart", "60000"}});
    ConfigureProgram(1);
    RunWith({1}, 1);
    EXPECT_EQ(fake::LaunchCount(), 1);
    EXPECT_EQ(FoldedStates(), (std::vector<uint32_t>{4, 3, 1}));
    EXPECT_LT(fake::StatusReports().back().at, 1000u);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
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

// Until the stopped report gets through, the manager waits and the
// dispatcher does not return: that report alone is tried again, up to ten
// times in all, 100 ms apart on the clock, each failure logged. The runs are
// the same on the double's clock but for the failures, so the nth report of
// an undisturbed run is the stopped one in the runs that fail it.
TEST_F(ServiceRuntimeTest, TheStoppedReportIsTriedUpToTenTimesAHundredMillisecondsApart) {
    ConfigureProgram(0);
    EXPECT_EQ(RunWith({1}), 1);
    const int nth = fake::CallCount("SetServiceStatus");
    ASSERT_EQ(ReportedStates().back(), os::SERVICE_STOPPED);
    const uint64_t firstTry = fake::StatusReports().back().at;
    for (int failures : {1, 3, 9}) {
        SCOPED_TRACE(failures);
        SetUp();
        ConfigureProgram(0);
        fake::Fail("SetServiceStatus", os::ERROR_INVALID_HANDLE, nth, failures);
        EXPECT_EQ(RunWith({1}), 1);
        Lines tries;
        for (const std::string& line : fake::Calls({"SetServiceStatus", "Sleep"}))
            if (line.rfind("SetServiceStatus state=1 ", 0) == 0)
                tries.push_back(line.find("=> error 6") != std::string::npos ? "failed" : "reported");
            else if (!tries.empty())
                tries.push_back(line);
        Lines expected;
        for (int i = 0; i < failures; ++i) expected.insert(expected.end(), {"failed", "Sleep 100"});
        expected.push_back("reported");
        EXPECT_EQ(tries, expected);
        EXPECT_EQ(fake::StatusReports().back().at - firstTry, 100u * failures);
        EXPECT_EQ(LogMessages(), Lines(failures, "SetServiceStatus failed, error code = 6"));
    }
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

// Many slots with a long "PauseStart" and a stop or shutdown delivered after
// the fifth launch: the worker passes the high slots while the launch loop is
// still at the low ones.
TEST_F(ServiceRuntimeTest, AStopDuringTheFirstLaunchesLeavesNothingRunning) {
    for (uint32_t stop : {os::SERVICE_CONTROL_STOP, os::SERVICE_CONTROL_SHUTDOWN}) {
        SCOPED_TRACE(stop);
        SetUp();
        for (int slot = 0; slot < SlotCount; ++slot) ConfigureProgram(slot, {{"PauseStart", "30000"}});
        EXPECT_EQ(RunWith({stop}, 5), 1);

        EXPECT_LT(fake::LaunchCount(), SlotCount) << "the stop came after the launch loop";
        EXPECT_EQ(FoldedStates(), (std::vector<uint32_t>{os::SERVICE_RUNNING, os::SERVICE_STOP_PENDING, os::SERVICE_STOPPED}));
        EXPECT_EQ(fake::StatusReports().back().liveProcesses, 0);
        EXPECT_EQ(fake::LiveProcessCount(), 0);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        // At most the launch under way when the control came; none once the
        // worker has begun to stop programs.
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
