// Every start of the executable through ProgramMain: the derived paths, the
// four startup entries, the one console message and the exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "test_support.h"

namespace {

// Each test scripts the double first (module path, settings, services), then calls RunProgram and
// reads back the status, the log, the console text and the recorded calls. Tests that loop over
// cases set the double up again for each one, so that a case is judged by its own output only.
class StartupTest : public CoreTest {};

struct NamingCase {
    const char* module;
    const char* ini;
    const char* log;
};

// The INI and the log are named after the executable, whatever its folder
// and name, down to the shortest name that has a three-letter extension.
TEST_F(StartupTest, NamesTheFilesAfterTheExecutableAndLogsFourEntries) {
    // The second row has no folder and five characters, one more than ".exe", which the test of
    // invalid names expects to be refused.
    const NamingCase cases[] = {
        {"C:\\svc\\host.exe", "C:\\svc\\host.ini", "C:\\svc\\host.log"},
        {"a.exe", "a.ini", "a.log"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.module);
        SetUp();
        fake::SetModulePath(c.module);
        fake::AddService("Quorvane");
        EXPECT_EQ(RunProgram({"-k", "Quorvane"}), 0);
        EXPECT_STREQ(ModulePath, c.module);
        EXPECT_STREQ(IniPath, c.ini);
        EXPECT_STREQ(LogPath, c.log);
        // The log is the only file made: a missing INI is read as defaults and not created.
        EXPECT_EQ(fake::Files(), Lines{c.log});
        Lines messages = LogMessages();
        // Drops whatever the command itself logs after the four startup entries. Were there fewer
        // than four, the list would be padded with empty strings and the comparison would fail
        // instead of reading past the end.
        messages.resize(4);
        EXPECT_EQ(messages, (Lines{c.module, c.ini, c.log, "Quorvane"}));
        EXPECT_EQ(fake::StandardOutput(), "");
    }
}

TEST_F(StartupTest, ReadsTheServiceNameFromTheSettings) {
    fake::SetIni(TestIniPath, "Settings", "ServiceName", "Alpha");
    fake::AddService("Alpha", {.running = false});
    EXPECT_EQ(RunProgram({"-u"}), 0);
    EXPECT_EQ(LogMessages(), (Lines{TestModulePath, TestIniPath, TestLogPath, "Alpha", "Service Alpha removed"}));
    EXPECT_STREQ(ConfiguredServiceName, "Alpha");
    // The lookups of the run: the name and the log's limit are the only
    // settings read before the command ("LogKeep" only with a limit).
    EXPECT_EQ(fake::Calls({"GetModuleFileNameA", "GetPrivateProfileStringA"}),
              (Lines{"GetModuleFileNameA module=(nil) size=500",
                     "GetPrivateProfileStringA [Settings] ServiceName size=500",
                     "GetPrivateProfileStringA [Settings] LogMaxBytes size=500"}));
}

TEST_F(StartupTest, AnInvalidModuleNameIsPrintedAndNothingLogged) {
    // In each of these the fourth character from the end is not a dot, or nothing stands before
    // it. The last path does end in ".exe", but it is read into a room of 500, so what the program
    // sees ends in "p".
    const std::string paths[] = {
        "C:\\svc\\host.ex",  // two-letter extension
        "C:\\svc\\hostexe",  // no dot
        "C:\\svc\\host.exe1",
        ".exe",              // four characters
        "",
        "C:\\svc\\" + std::string(600, 'p') + ".exe",  // cut to the room of 500
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 40));
        fake::Reset();
        fake::SetModulePath(path);
        EXPECT_EQ(RunProgram({"-i"}), 1);
        // The room of 500 includes the closing null, so 499 characters are left to show. The
        // shorter paths come through whole.
        std::string shown = path.substr(0, 499);
        EXPECT_EQ(fake::StandardOutput(), "Invalid module file name: " + shown + "\r\n");
        EXPECT_EQ(fake::Files(), Lines{});
        // Without a valid module name there is no INI path and no log path, so the refusal has to
        // come before any setting is read, and the console is the only place left to tell of it.
        EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "AppendToFile", "OpenSCManagerA"}), Lines{});
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

struct StatusCase {
    const char* title;
    std::vector<std::string> arguments;
    bool serviceExists;
    // Looked at only when serviceExists is true; otherwise no service is added at all.
    bool serviceRunning;
    int status;
};

TEST_F(StartupTest, TheExitStatusTellsWhetherTheCommandDidWhatWasAsked) {
    // 0 means the command did what was asked and 1 that it did not, be it refused or failed. Only
    // "-s" gives 3, for a service that exists but is stopped, so a script can tell that from a
    // missing service (1). Slot 128 is refused although the service is running, so that row does
    // not fail for the same reason as "bounce when stopped".
    const StatusCase cases[] = {
        {"install", {"-i"}, false, false, 0},
        {"install when installed", {"-i"}, true, false, 1},
        {"remove", {"-u"}, true, false, 0},
        {"remove when missing", {"-u"}, false, false, 1},
        {"restart", {"-b"}, true, true, 0},
        {"restart when missing", {"-b"}, false, false, 1},
        {"bounce", {"-b", "3"}, true, true, 0},
        {"bounce when stopped", {"-b", "3"}, true, false, 1},
        {"bounce a bad slot", {"-b", "128"}, true, true, 1},
        {"kill", {"-k", "Quorvane"}, true, true, 0},
        {"kill when stopped", {"-k", "Quorvane"}, true, false, 1},
        {"run", {"-r", "Quorvane", "a"}, true, false, 0},
        {"run when running", {"-r", "Quorvane"}, true, true, 1},
        {"run as the service from a console", {}, true, false, 1},
        {"unknown option", {"-x"}, true, false, 1},
        {"help", {"-h"}, false, false, 0},
        {"version", {"--version"}, false, false, 0},
        {"status without the service", {"-s"}, false, false, 1},
        {"status of a stopped service", {"-s", "json"}, true, false, 3},
        {"status in an unknown form", {"-s", "xml"}, true, true, 1},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        if (c.serviceExists) fake::AddService("Quorvane", {.running = c.serviceRunning});
        EXPECT_EQ(RunProgram(c.arguments), c.status);
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(StartupTest, RunningAsTheServiceFromAConsoleLogsTheFailedConnectionAndSaysWhatItIs) {
    EXPECT_EQ(RunProgram({}), 1);
    EXPECT_EQ(fake::StandardOutput(),
              "quorvane.exe is a Windows service: the Service Control Manager starts it, not a command prompt.\r\n"
              "Run \"quorvane.exe -h\" for the commands it takes at a command prompt.\r\n");
    // Error 1063 is what Windows gives a process that the Service Control Manager did not start.
    // It goes to the log after the usual four entries, while the console gets the plain
    // explanation instead.
    EXPECT_EQ(LogMessages(), (Lines{TestModulePath, TestIniPath, TestLogPath, "Quorvane",
                                    "StartServiceCtrlDispatcher failed, error code = 1063"}));
    // One thread is begun before the dispatcher is called. No program is launched, since that is
    // left to the service's own start.
    EXPECT_EQ(fake::Calls({"_beginthread", "CreateThread", "StartServiceCtrlDispatcherA", "CreateProcessA"}),
              (Lines{"_beginthread stack=0", "StartServiceCtrlDispatcherA Quorvane => error 1063"}));
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// The runs share one double with no reset between them, so console output and calls add up: the
// checks at the end cover all three commands.
TEST_F(StartupTest, StatusHelpAndVersionPrintAndLogNothing) {
    // A name other than the default shows that the usage line takes the executable's file name,
    // while the version line keeps the product's.
    fake::SetModulePath("C:\\svc\\reports.exe");
    fake::AddService("Quorvane", {.running = false});
    EXPECT_EQ(RunProgram({"-v"}), 0);
    EXPECT_EQ(fake::StandardOutput(), "Quorvane " QUORVANE_TEST_VERSION "\r\n");

    EXPECT_EQ(RunProgram({"/?"}), 0);
    // The version line of the first run is still at the front of the output, so the help begins
    // after the first line end.
    Lines help = CrLfLines(fake::StandardOutput().substr(fake::StandardOutput().find("\r\n") + 2), "help");
    ASSERT_GT(help.size(), 14u);
    EXPECT_EQ(help[2], "Usage: reports.exe [option]");
    // One line for every command.
    for (const char* command : {"  -i ", "  -u ", "  -b  ", "  -b n ", "  -k NAME ", "  -r NAME [ARG...] ",
                                "  -s [json|prom] ", "  -t  ", "  -t PATH ", "  -f ", "  -p ", "  -h, -?, /?, --help ", "  -v, --version ",
                                "  (no option) "}) {
        int lines = 0;
        // A match counts only at the start of the line. The blanks that close each prefix matter:
        // "  -b  " does not match the line of "  -b n ", so the two are counted apart.
        for (const std::string& line : help) lines += line.rfind(command, 0) == 0;
        EXPECT_EQ(lines, 1) << command;
    }
    for (const std::string& line : help) EXPECT_LE(line.size(), 100u) << line;

    EXPECT_EQ(RunProgram({"-s"}), 3);
    EXPECT_EQ(fake::Files(), Lines{});  // no log, and no status file written by a reader
    // A single open of each, from "-s" alone: help and version never reach the manager.
    EXPECT_EQ(fake::Calls({"OpenSCManagerA", "OpenServiceA"}),
              (Lines{"OpenSCManagerA machine=(null) database=(null) access=0x1", "OpenServiceA Quorvane access=0x4"}));
}

}  // namespace

namespace {

// A module path of exactly length characters, in C:\.
std::string ModulePathOf(size_t length) { return "C:\\" + std::string(length - 7, 'q') + ".exe"; }

struct LongPathCase {
    const char* title;
    std::vector<std::string> arguments;
    // True for the commands that report on standard error and write no log file.
    bool quiet;
};

// Lets GoogleTest show a failing case by its title; without it the parameter would be printed as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const LongPathCase& c) { return out << c.title; }

// The parameter comes through WithParamInterface because CoreTest is already a test fixture:
// TestWithParam would bring in a second Test base.
class LongPathTest : public CoreTest, public ::testing::WithParamInterface<LongPathCase> {};

const LongPathCase LongPathCases[] = {
    {"-i", {"-i"}, false},         {"-u", {"-u"}, false},          {"-b", {"-b"}, false},
    {"-b 3", {"-b", "3"}, false},  {"-k", {"-k", "Beta"}, false},  {"-r", {"-r", "Beta", "x"}, false},
    {"-p", {"-p"}, true},          {"-t", {"-t"}, true},           {"the service from a console", {}, false},
};

// Windows cannot read an INI at 260 characters or more: every command is
// refused rather than carried out on defaults (under the default service
// name, for "-i").
TEST_P(LongPathTest, EveryCommandIsRefusedLoggingWhy) {
    // 260 is the first length refused and 499 the longest that fits the room of 500 with its null.
    for (size_t length : {260u, 280u, 499u}) {
        SCOPED_TRACE(length);
        SetUp();
        std::string path = ModulePathOf(length);
        fake::SetModulePath(path);
        // Gives input to a command that would read it, so that a refusal cannot be put down to an
        // empty input.
        fake::SetStandardInput("secret\n");
        std::string message = "Path too long for Windows (" + std::to_string(length) + " characters, at most 259): " + path;
        EXPECT_EQ(RunProgram(GetParam().arguments), 1);
        // Only the start without arguments goes on to the dispatcher, under the default name
        // because the INI is not read. It begins no thread first, unlike a start with a usable
        // path.
        EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "OpenSCManagerA", "StartServiceCtrlDispatcherA",
                               "_beginthread", "CryptProtectData"}),
                  GetParam().arguments.empty() ? Lines{"StartServiceCtrlDispatcherA Quorvane => error 1063"} : Lines{});
        if (GetParam().quiet) {
            EXPECT_EQ(fake::StandardError(), message + "\r\n");
            EXPECT_EQ(fake::Files(), Lines{});
        } else {
            std::string base = path.substr(0, length - 4);
            // The first three entries are the usual paths, all of one length since each extension
            // has four characters with its dot. The message stands fourth, where the service name
            // would be, as no name was read.
            Lines expected{path, base + ".ini", base + ".log", message};
            if (GetParam().arguments.empty()) expected.push_back("StartServiceCtrlDispatcher failed, error code = 1063");
            EXPECT_EQ(LogMessages(), expected);
            EXPECT_EQ(fake::StandardError(), "");
        }
        EXPECT_EQ(fake::StandardOutput(), "");
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_P(LongPathTest, WhenTheLogCannotBeWrittenEitherTheErrorIsPrinted) {
    std::string path = ModulePathOf(280);
    fake::SetModulePath(path);
    fake::Fail("AppendToFile", 3, 1, 1000);
    EXPECT_EQ(RunProgram(GetParam().arguments), 1);
    // First; from a console, the service's failed connection follows as a kept entry.
    std::string message = "Path too long for Windows (280 characters, at most 259): " + path + "\r\n";
    EXPECT_EQ(fake::StandardError().substr(0, message.size()), message);
    EXPECT_EQ(fake::CallCount("OpenSCManagerA"), 0);
}

// GoogleTest takes only letters, digits and underscores in these names and needs each to be
// unique. "-b 3" becomes "_b_3", which stays apart from "_b".
INSTANTIATE_TEST_SUITE_P(Commands, LongPathTest, ::testing::ValuesIn(LongPathCases),
                         [](const ::testing::TestParamInfo<LongPathCase>& info) {
                             std::string name;
                             for (const char* c = info.param.title; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                             return name;
                         });

TEST_F(StartupTest, At259CharactersThePathsWork) {
    std::string path = ModulePathOf(259);
    fake::SetModulePath(path);
    // 255 characters and ".ini" make 259 again, so the INI is at the limit too. The name Alpha in
    // the log proves that it was really read, as a failed read would have installed the default
    // name.
    std::string ini = path.substr(0, 255) + ".ini";
    fake::SetIni(ini, "Settings", "ServiceName", "Alpha");
    EXPECT_EQ(RunProgram({"-i"}), 0);
    EXPECT_EQ(LogMessages().back(), "Service Alpha installed");
}

// Started by the manager, the service tells it why it does not run, rather
// than being seen as a start that never ends. Native only: Wine's manager
// cannot start an image path of 260 characters or more at all (3).
TEST_F(StartupTest, TheServiceWithAPathTooLongReportsStoppedWithError206AndLaunchesNothing) {
    fake::SetModulePath(ModulePathOf(260));
    // The dispatcher now connects, as when the manager starts the service, so the refusal is
    // reported through the service's status.
    fake::ConnectDispatcher({{"Quorvane"}, {1}, -1});
    EXPECT_EQ(RunProgram({}), 1);
    std::vector<fake::StatusReport> reports = fake::StatusReports();
    // Exactly one report: the service goes straight to stopped and never says that it is starting
    // or running.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status.dwCurrentState, os::SERVICE_STOPPED);
    // 206 is the Windows error for a file name or extension that is too long.
    EXPECT_EQ(reports[0].status.dwWin32ExitCode, 206u);
    EXPECT_EQ(fake::CallCount("CreateProcessA") + fake::CallCount("_beginthread"), 0);
    // The three paths and the message. There is no fifth entry as from a console, because the
    // connection to the manager did not fail.
    EXPECT_EQ(LogMessages().size(), 4u);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

}  // namespace
