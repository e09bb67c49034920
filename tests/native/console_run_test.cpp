// "-f", the console run, through ProgramMain: the service's launches and stop
// without the manager, started by the console's events that the double
// delivers on a thread of its own as the platform does. Time is the double's
// virtual clock. What a real console does with Ctrl+C is tested under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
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

// The line of the sender's launch: this executable, made without a console
// and without a handle of the run's.
std::string SenderLaunch(uint32_t pid) {
    return "CreateProcessA cmd=\"C:\\qv\\quorvane.exe\" --send-ctrl-c " + std::to_string(pid) +
           " dir=(null) desktop=(null) show=0 flags=0x0 inherit=0 priority=0x8";
}

// The console run keeps its console: a slot's Ctrl+C request is sent by a
// child of its own executable, which the double runs through ProgramMain
// inside the create. The run itself never attaches, frees its console or
// sets the ignore flag; the child attaches, ignores and raises the event,
// and the program leaves on it long before its "PauseEnd".
TEST_F(ConsoleRunTest, ASlotsCtrlCGoesThroughAChildAndGivesUpNoConsole) {
    ConfigureProgram(0, {{"PauseStart", "0"}, {"StopRequest", "CtrlC"}, {"PauseEnd", "3000"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 1});
    fake::RunOwnExecutable([](const Lines& arguments) -> std::optional<uint32_t> {
        EXPECT_EQ(fake::AttachedConsole(), 0u) << "the run is attached to another console";
        fake::LeaveOnCtrlC(static_cast<uint32_t>(std::stoul(arguments.at(1))), 3);
        return static_cast<uint32_t>(RunProgram(arguments));
    });
    uint64_t start = fake::Now();
    EXPECT_EQ(RunProgram({"-f"}), 0);
    std::vector<fake::Process> launched = fake::Processes();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].exitCode, 3u) << "not ended by Ctrl+C";
    EXPECT_LT(launched[0].endedAt - start, 3000u);
    EXPECT_EQ(launched[1].exitCode, 0u) << "the sender failed";
    Lines sent = CallsFrom(SenderLaunch(launched[0].pid));
    sent.resize(std::min<size_t>(sent.size(), 8));
    EXPECT_EQ(sent,
              (Lines{SenderLaunch(launched[0].pid), "AttachConsole pid=" + std::to_string(launched[0].pid),
                     "SetConsoleCtrlHandler add=1 routine=null", "GenerateConsoleCtrlEvent event=0 group=0",
                     "WaitForSingleObject pid=" + std::to_string(launched[1].pid) + " ms=5000",
                     "GetExitCodeProcess pid=" + std::to_string(launched[1].pid),
                     "CloseHandle thread " + std::to_string(launched[1].tid),
                     "CloseHandle process " + std::to_string(launched[1].pid)}))
        << "the sender's steps";
    EXPECT_EQ(fake::CallCount("FreeConsole"), 0);
    EXPECT_EQ(fake::Calls({"SetConsoleCtrlHandler"}),
              (Lines{"SetConsoleCtrlHandler add=1", "SetConsoleCtrlHandler add=1 routine=null",
                     "SetConsoleCtrlHandler add=0"}));
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// What the sender tells by its exit code, and what the run makes of it: the
// failures the service's own attach would log, in its words; a program that
// has no console passed over; a sender that cannot start, hangs or ends in
// another way logged as such, and never left running. (A failed wait for
// the sender, which the threads' waits for the log make hard to single out
// here, is in the fault sweep.)
struct SenderCase {
    const char* title;
    std::function<void()> setup;
    // What the sender's process does instead of running ProgramMain; null:
    // it runs it.
    fake::OwnExecutable instead;
    Lines logged;       // the messages after the stop's
    bool leftOnCtrlC;   // the program left on the event, or was ended after "PauseEnd"
};

void PrintTo(const SenderCase& c, std::ostream* out) { *out << c.title; }

class ConsoleSenderTest : public ConsoleRunTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(ConsoleSenderTest, TellsTheRunWhatBecameOfTheCtrlC) {
    const SenderCase& c = GetParam();
    ConfigureProgram(0, {{"PauseStart", "0"}, {"StopRequest", "CtrlC"}, {"PauseEnd", "3000"}});
    fake::SetConsoleEvents({{os::CTRL_C_EVENT}, 1});
    if (c.setup) c.setup();
    fake::RunOwnExecutable([&c](const Lines& arguments) -> std::optional<uint32_t> {
        uint32_t target = static_cast<uint32_t>(std::stoul(arguments.at(1)));
        if (std::string(c.title) == "a windowed program")
            fake::MakeWindowed(target, 1, std::nullopt);
        else
            fake::LeaveOnCtrlC(target, 3);
        if (c.instead) return c.instead(arguments);
        return static_cast<uint32_t>(RunProgram(arguments));
    });
    uint64_t start = fake::Now();
    EXPECT_EQ(RunProgram({"-f"}), 0);
    Lines messages = LogMessages();
    auto stopping = std::find(messages.begin(), messages.end(), "Stopping: Ctrl+C at the console");
    ASSERT_NE(stopping, messages.end());
    EXPECT_EQ(Lines(stopping + 1, messages.end()), c.logged);
    fake::Process program = fake::Processes().front();
    EXPECT_EQ(program.exitCode == 3, c.leftOnCtrlC);
    EXPECT_EQ(program.endedAt - start >= 3000, !c.leftOnCtrlC) << "ended at " << program.endedAt;
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(fake::CallCount("FreeConsole"), 0);
}

const SenderCase SenderCases[] = {
    {"sent", nullptr, nullptr, {}, true},
    {"a windowed program", nullptr, nullptr, {}, false},
    {"the attach refused", [] { fake::Fail("AttachConsole", os::ERROR_ACCESS_DENIED); }, nullptr,
     {"AttachConsole failed for process 0, error code = 5"}, false},
    // The run's own routine is the first handler call, the sender's ignore flag the second.
    {"the ignore flag refused", [] { fake::Fail("SetConsoleCtrlHandler", 8, 2); }, nullptr,
     {"SetConsoleCtrlHandler failed for process 0, error code = 8"}, false},
    {"the event refused", [] { fake::Fail("GenerateConsoleCtrlEvent", 1); }, nullptr,
     {"GenerateConsoleCtrlEvent failed for process 0, error code = 1"}, false},
    // The program's launch is the first create.
    {"the sender not started", [] { fake::Fail("CreateProcessA", 8, 2); }, nullptr,
     {"CreateProcess failed for the Ctrl+C sender of process 0, error code = 8"}, false},
    {"the sender hangs", nullptr, [](const Lines&) -> std::optional<uint32_t> { return std::nullopt; },
     {"The Ctrl+C sender of process 0 did not finish within 5000 ms: ended"}, false},
    {"the sender crashes", nullptr, [](const Lines&) -> std::optional<uint32_t> { return 0xC0000005u; },
     {"The Ctrl+C sender of process 0 ended with exit code 3221225477"}, false},
    {"its exit code unknown", [] { fake::Fail("GetExitCodeProcess", 6); }, nullptr,
     {"GetExitCodeProcess failed for the Ctrl+C sender of process 0, error code = 6"}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleSenderTest, ::testing::ValuesIn(SenderCases), TitleName<SenderCase>);

// The sender takes a process id and nothing else, and writes nothing, not
// even the log's startup entries.
TEST_F(ConsoleRunTest, TheSenderTakesOnlyAProcessId) {
    for (const char* argument : {"", "0", "12a", "-4", "4294967296", "99999999999"}) {
        EXPECT_EQ(static_cast<uint32_t>(RunProgram({"--send-ctrl-c", argument})), 0x25000000u) << argument;
    }
    EXPECT_EQ(fake::Calls(), Lines{});
    // An id that is none: the attach tells that it has no console.
    EXPECT_EQ(static_cast<uint32_t>(RunProgram({"--SEND-CTRL-C", "4294967295"})), 0x21000057u);
    EXPECT_EQ(fake::Calls(), Lines{"AttachConsole pid=4294967295 => error 87"});
    EXPECT_EQ(fake::Files(), Lines{});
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

const std::string Refused(const std::string& name) {
    return "quorvane: service " + name + " runs this executable; stop it before running it in the console\r\n";
}

// Every running service is looked at, whatever its name and whatever
// "ServiceName" says: an image path names this executable in quotes, or
// unquoted up to a blank, as Windows resolves paths.
const RefusalCase RefusalCases[] = {
    {"not installed", [] {}, 0, ""},
    {"installed and stopped", [] { fake::AddService("Quorvane", {.running = false, .binaryPath = ThisExecutable}); },
     0, ""},
    {"running another executable",
     [] { fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""}); }, 0, ""},
    {"running this executable", [] { fake::AddService("Quorvane", {.binaryPath = ThisExecutable}); }, 1,
     Refused("Quorvane")},
    {"running this executable, named in another case and unquoted",
     [] { fake::AddService("Quorvane", {.binaryPath = "c:\\QV\\Quorvane.exe"}); }, 1, Refused("Quorvane")},
    {"running this executable unquoted, with arguments",
     [] { fake::AddService("Quorvane", {.binaryPath = "C:\\qv\\quorvane.exe -x y"}); }, 1, Refused("Quorvane")},
    {"running this executable by a path with a dot folder and slashes",
     [] { fake::AddService("Quorvane", {.binaryPath = "\"C:/qv/./sub/../quorvane.exe\" -x"}); }, 1,
     Refused("Quorvane")},
    {"running a file whose name only begins with this one's",
     [] {
         fake::AddService("Quorvane", {.binaryPath = "\"C:\\qv\\quorvane.exe.old\""});
         fake::AddService("Second", {.binaryPath = "C:\\qv\\quorvane.exe2 -x"});
     },
     0, ""},
    // Installed under an earlier "ServiceName", or by hand.
    {"another service running this executable",
     [] {
         fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""});
         fake::AddService("Web", {.binaryPath = ThisExecutable});
     },
     1, Refused("Web")},
    {"another service, stopped",
     [] { fake::AddService("Web", {.running = false, .binaryPath = ThisExecutable}); }, 0, ""},
    {"the running services cannot be listed",
     [] {
         fake::AddService("Quorvane", {.binaryPath = ThisExecutable});
         fake::Fail("EnumServicesStatusExA", os::ERROR_ACCESS_DENIED);
     },
     1, "quorvane: cannot tell which services run: Text of error 5 (5)\r\n"},
    {"a running service cannot be opened",
     [] {
         fake::AddService("Quorvane", {.binaryPath = ThisExecutable});
         fake::Fail("OpenServiceA", os::ERROR_ACCESS_DENIED);
     },
     1, "quorvane: cannot open service Quorvane: Text of error 5 (5)\r\n"},
    {"the image path cannot be read",
     [] {
         fake::AddService("Quorvane", {.binaryPath = ThisExecutable});
         fake::Fail("QueryServiceConfigA", os::ERROR_ACCESS_DENIED);
     },
     1, "quorvane: cannot tell whether service Quorvane runs this executable: Text of error 5 (5)\r\n"},
    // Windows keeps some of its own services from every other account: an
    // access refused for one of them does not refuse the run, whereas any
    // other failure, or a refusal for the service of "ServiceName", does.
    {"another running service may not be opened",
     [] {
         fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""});
         fake::AddService("Sealed", {.binaryPath = "C:\\Windows\\sealed.exe"});
         fake::Fail("OpenServiceA", os::ERROR_ACCESS_DENIED, 2);
     },
     0, ""},
    {"another running service's image path may not be read",
     [] {
         fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""});
         fake::AddService("Sealed", {.binaryPath = "C:\\Windows\\sealed.exe"});
         fake::Fail("QueryServiceConfigA", os::ERROR_ACCESS_DENIED, 2);
     },
     0, ""},
    {"another running service cannot be opened for another reason",
     [] {
         fake::AddService("Quorvane", {.binaryPath = "\"C:\\other\\quorvane.exe\""});
         fake::AddService("Sealed", {.binaryPath = "C:\\Windows\\sealed.exe"});
         fake::Fail("OpenServiceA", os::ERROR_INVALID_HANDLE, 2);
     },
     1, "quorvane: cannot open service Sealed: Text of error 6 (6)\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRefusalTest, ::testing::ValuesIn(RefusalCases));

}  // namespace
