// "-f", the console run, through ProgramMain: the service's launches and stop
// without the manager, started by the console's events that the double
// delivers on a thread of its own as the platform does. Time is the double's
// virtual clock. What a real console does with Ctrl+C is tested under Wine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string ThisExecutable = "\"C:\\qv\\quorvane.exe\"";

// The exit monitor's thread is not run (fake::RunThreads stays off): it
// never ends, and would run the clock on after the run.
class ConsoleRunTest : public CoreTest {};

bool Contains(const Lines& lines, const std::string& line) {
    for (const std::string& each : lines)
        if (each == line) return true;
    return false;
}

TEST_F(ConsoleRunTest, LaunchesEverySlotAndStopsThemAtCtrlC) {
    ConfigureProgram(0, {{"PauseStart", "0"}});
    ConfigureProgram(2, {{"PauseStart", "0"}, {"PauseEnd", "3000"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 2});
    EXPECT_EQ(RunProgram({"-f"}), 0);

    // Each program in a console of its own: the operator's Ctrl+C is for -f.
    Lines launches = fake::Calls({"CreateProcessA"});
    ASSERT_EQ(launches.size(), 2u);
    for (const std::string& launch : launches) EXPECT_NE(launch.find(" priority=0x30"), std::string::npos) << launch;
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    Lines messages = LogMessages();
    EXPECT_TRUE(Contains(messages, "Running in the console: Ctrl+C or Ctrl+Break stops"));
    EXPECT_TRUE(Contains(messages, "Stopping: Ctrl+C at the console"));
    // Every entry, the startup ones included, on standard output as written.
    EXPECT_EQ(fake::StandardOutput(), fake::FileContent(TestLogPath));
    // Neither the status file nor a metrics file: only the log.
    EXPECT_EQ(fake::Files(), (Lines{TestLogPath}));
    EXPECT_EQ(fake::CallCount("SetServiceStatus"), 0);
    EXPECT_EQ(fake::CallCount("StartServiceCtrlDispatcherA"), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// A Ctrl+Break while the first launch loop waits a "PauseStart" ends the wait
// and closes launches, as a stop of the service does.
TEST_F(ConsoleRunTest, ABreakDuringTheLaunchLoopEndsItsPauseAndClosesLaunches) {
    ConfigureProgram(0, {{"PauseStart", "60000"}});
    ConfigureProgram(1);
    fake::SetConsoleEvents({{os::CTRL_BREAK_EVENT, os::CTRL_C_EVENT}, 1});
    uint64_t start = fake::Now();
    EXPECT_EQ(RunProgram({"-f"}), 0);
    EXPECT_LT(fake::Now() - start, 60000u) << "the pause was waited out";
    EXPECT_EQ(fake::CallCount("CreateProcessA"), 1);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    Lines messages = LogMessages();
    EXPECT_TRUE(Contains(messages, "Stopping: Ctrl+Break at the console"));
    EXPECT_FALSE(Contains(messages, "Stopping: Ctrl+C at the console")) << "a second stop";
}

// The first launches are the service's loop: a slot with "ReadyWhen" holds
// the next one back until it is ready or its "ReadyTimeout" is over, not for
// its "PauseStart".
TEST_F(ConsoleRunTest, TheFirstLaunchesWaitForReadinessAsTheServiceDoes) {
    ConfigureProgram(0, {{"ReadyWhen", "file:ready.flag"}, {"ReadyTimeout", "1000"}, {"PauseStart", "20000"}});
    ConfigureProgram(1, {{"PauseStart", "0"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 2});
    EXPECT_EQ(RunProgram({"-f"}), 0);
    std::vector<fake::Process> launched = fake::Processes();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1].createdAt - launched[0].createdAt, 1000u);
    EXPECT_TRUE(Contains(LogMessages(), "Process 0 not ready after 1000 ms"));
    EXPECT_EQ(fake::LiveProcessCount(), 0);
}

// The console run keeps its console: a slot's Ctrl+C request is not sent by
// an attach, which would give it up, and the program is ended after its pause.
TEST_F(ConsoleRunTest, ACtrlCRequestGivesUpNoConsole) {
    ConfigureProgram(0, {{"PauseStart", "0"}, {"StopRequest", "CtrlC"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 1});
    EXPECT_EQ(RunProgram({"-f"}), 0);
    EXPECT_EQ(fake::CallCount("FreeConsole"), 0);
    EXPECT_EQ(fake::CallCount("AttachConsole"), 0);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_TRUE(Contains(LogMessages(), "Ctrl+C not sent to process 0: the console run keeps its console"));
}

struct RefusalCase {
    const char* what;
    std::function<void()> setup;
    int status;
    std::string said;  // on standard error; empty: nothing
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class ConsoleRefusalTest : public ConsoleRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConsoleRefusalTest, RunsOnlyWhileTheServiceDoesNotRunThisExecutable) {
    const RefusalCase& c = GetParam();
    ConfigureProgram(0, {{"PauseStart", "0"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 1});
    c.setup();
    EXPECT_EQ(RunProgram({"-f"}), c.status);
    EXPECT_EQ(fake::StandardError(), c.said);
    EXPECT_EQ(fake::CallCount("CreateProcessA"), c.status == 0 ? 1 : 0);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

const RefusalCase RefusalCases[] = {
    {"not installed", [] {}, 0, ""},
    {"installed and stopped", [] { fake::AddService("Quorvane", {.running = false, .binaryPath = ThisExecutable}); },
     0, ""},
    {"running another executable",
     [] { fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""}); }, 0, ""},
    {"running this executable", [] { fake::AddService("Quorvane", {.binaryPath = ThisExecutable}); }, 1,
     "quorvane: service Quorvane runs this executable; stop it before running it in the console\r\n"},
    {"running this executable, named in another case and unquoted",
     [] { fake::AddService("Quorvane", {.binaryPath = "c:\\QV\\Quorvane.exe"}); }, 1,
     "quorvane: service Quorvane runs this executable; stop it before running it in the console\r\n"},
    {"the image path cannot be read",
     [] {
         fake::AddService("Quorvane", {.binaryPath = ThisExecutable});
         fake::Fail("QueryServiceConfigA", os::ERROR_ACCESS_DENIED);
     },
     1, "quorvane: cannot tell whether service Quorvane runs: Text of error 5 (5)\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRefusalTest, ::testing::ValuesIn(RefusalCases));

}  // namespace
