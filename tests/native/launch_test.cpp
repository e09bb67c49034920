// StartProcess: the three launch cases, the settings each launch reads, the
// "PauseStart" wait and the launch failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// Configures a slot, calls StartProcess and compares the recorded system calls, the slot, the log
// and the open handles with exact expected values. The tests share the state behind the fake
// layer, so the table-driven ones call SetUp again for each row. Settings are read during the
// launch, so a test sets the keys first, arms a failure if it wants one, and launches last.
// StartProcess returns 1 for a launch and 0 when it refuses or fails.
constexpr const char* Worker = "C:\\bin\\worker.exe -n 1";
constexpr const char* Password = "S3cr3t!pw";

class LaunchTest : public CoreTest {
protected:
    // The launch must not leave the password anywhere but in the logon.
    void TearDown() override {
        // The base teardown runs first, and the log and the recorded calls are read after it, so
        // it has to leave both in place for these checks to see anything.
        CoreTest::TearDown();
        EXPECT_EQ(fake::FileContent(TestLogPath).find(Password), std::string::npos);
        for (const std::string& line : fake::Calls()) EXPECT_EQ(line.find(Password), std::string::npos) << line;
    }
};

// One row of settings with the exact calls and startup values they must lead to. An empty desktop
// string and a null one are different expectations: account rows want "", visible rows want null.
struct LaunchCase {
    const char* title;
    Keys keys;
    Lines actions;
    const char* desktop;  // nullptr: lpDesktop null
    uint16_t show;
    const char* user;     // the logon's, "" without an account
};

// Has to stay above LaunchCases: both are initialised at run time in the order they are defined,
// and the table's strings are built from this one.
const std::string Launched = std::string("cmd=") + Worker;

// An account is used when both UserName and Password are set; the rows with one of them fall back
// to the visible or hidden launch. A missing Domain becomes ".", and a missing PauseStart gives
// the wait of 100 ms that ends each list. The logon token is closed before that wait, so it isn't
// held through it. The hidden rows first ask for the name of the current thread's desktop and pass
// it on.
const LaunchCase LaunchCases[] = {
    {"account, UserInterface ignored",
     {{"UserName", "bob"}, {"Password", Password}, {"UserInterface", "Y"}},
     {"LogonUserA user=bob domain=. password=given type=5 provider=0",
      "CreateProcessAsUserA token bob " + Launched + " dir=(null) desktop= show=0 flags=0x1 inherit=0 priority=0x20",
      "CloseHandle token bob", "WaitForSingleObject event ms=100"},
     "", os::SW_HIDE, "bob"},
    {"account with a domain and a working directory",
     {{"UserName", "bob"}, {"Password", Password}, {"Domain", "CORP"}, {"WorkingDir", "C:\\work"}},
     {"LogonUserA user=bob domain=CORP password=given type=5 provider=0",
      "CreateProcessAsUserA token bob " + Launched + " dir=C:\\work desktop= show=0 flags=0x1 inherit=0 priority=0x20",
      "CloseHandle token bob", "WaitForSingleObject event ms=100"},
     "", os::SW_HIDE, "bob"},
    {"visible",
     {{"UserInterface", "yes"}},
     {"CreateProcessA " + Launched + " dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20", "WaitForSingleObject event ms=100"},
     nullptr, os::SW_SHOW, ""},
    {"visible, a user name without a password uses no account",
     {{"UserName", "bob"}, {"UserInterface", "1"}, {"WorkingDir", "D:\\w"}},
     {"CreateProcessA " + Launched + " dir=D:\\w desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20", "WaitForSingleObject event ms=100"},
     nullptr, os::SW_SHOW, ""},
    {"hidden",
     {},
     {"GetThreadDesktop", "GetUserObjectInformationA index=2 length=260",
      "CreateProcessA " + Launched + " dir=(null) desktop=Default show=0 flags=0x1 inherit=0 priority=0x20", "WaitForSingleObject event ms=100"},
     "Default", os::SW_HIDE, ""},
    {"hidden, a password without a user name uses no account",
     {{"Password", Password}, {"UserInterface", "No"}},
     {"GetThreadDesktop", "GetUserObjectInformationA index=2 length=260",
      "CreateProcessA " + Launched + " dir=(null) desktop=Default show=0 flags=0x1 inherit=0 priority=0x20", "WaitForSingleObject event ms=100"},
     "Default", os::SW_HIDE, ""},
};

TEST_F(LaunchTest, TheThreeLaunchCases) {
    for (const LaunchCase& c : LaunchCases) {
        SCOPED_TRACE(c.title);
        // Without a fresh state the second row would find slot 4 still occupied, and StartProcess
        // would return 0.
        SetUp();
        ConfigureSlot(4, Worker, c.keys);
        ASSERT_EQ(StartProcess(4), 1);
        EXPECT_EQ(Actions(), c.actions);

        ASSERT_EQ(fake::Processes().size(), 1u);
        fake::Process p = fake::Processes()[0];
        const os::StartupInfo& si = p.startup;
        EXPECT_EQ(si.cb, sizeof(os::StartupInfo));
        EXPECT_EQ(si.dwFlags, os::STARTF_USESHOWWINDOW);
        EXPECT_EQ(si.wShowWindow, c.show);
        // Checked apart from the text, because a null lpDesktop and an empty one would otherwise
        // look alike in a failure.
        EXPECT_EQ(p.desktop.has_value(), c.desktop != nullptr);
        if (c.desktop) {
            EXPECT_EQ(*p.desktop, c.desktop);
        }
        EXPECT_EQ(si.lpReserved, nullptr);
        EXPECT_EQ(si.lpTitle, nullptr);
        // The OR is zero just when every one of these fields is zero, so a single stray value
        // fails the check.
        EXPECT_EQ(si.dwX | si.dwY | si.dwXSize | si.dwYSize | si.dwXCountChars | si.dwYCountChars |
                      si.dwFillAttribute | si.cbReserved2,
                  0u);
        EXPECT_EQ(si.lpReserved2, nullptr);
        EXPECT_EQ(si.hStdInput, nullptr);
        EXPECT_EQ(si.hStdOutput, nullptr);
        EXPECT_EQ(si.hStdError, nullptr);
        EXPECT_EQ(p.user, c.user);
        // An empty user string means that no logon is expected. The action list shows the password
        // merely as "given", so its actual value is compared here.
        if (*c.user) {
            ASSERT_EQ(fake::Logons().size(), 1u);
            EXPECT_EQ(fake::Logons()[0].password, Password);
        }

        const ProcessSlot slot = SlotProcess(4);
        EXPECT_EQ(slot.hProcess, p.process);
        EXPECT_EQ(slot.hThread, p.thread);
        EXPECT_EQ(slot.dwProcessId, p.pid);
        EXPECT_EQ(slot.dwThreadId, p.tid);
        // The process and thread handles belong to the slot and stay open. A logon token left open
        // would add a third line.
        EXPECT_EQ(fake::OpenHandles(), (Lines{"process " + std::to_string(p.pid), "thread " + std::to_string(p.tid)}));
        EXPECT_EQ(LogMessages(), Lines{});
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(LaunchTest, ReadsTheSlotsSectionInOrderAndPauseStartAfterTheLaunch) {
    ConfigureSlot(126, Worker, {{"UserName", "bob"}, {"Password", Password}});
    ASSERT_EQ(StartProcess(126), 1);
    // The command line, then the sections the launch reads whole (what it
    // takes from the slot's own section a moment later: its account, window
    // and job, its bounds and looks), the capture's keys, the create, and
    // "PauseStart" after it.
    Lines expected{"GetPrivateProfileStringA [Process126] CommandLine size=500",
                   "GetPrivateProfileSectionA [Settings] size=32768",
                   "GetPrivateProfileSectionA [Environment] size=32768",
                   "GetPrivateProfileSectionA [Process126] size=32768",
                   "GetPrivateProfileSectionA [Process126 Environment] size=32768",
                   "GetPrivateProfileStringA [Process126] OutputFile size=500", "CreateProcessAsUserA",
                   "GetPrivateProfileStringA [Process126] PauseStart size=500"};
    Lines seen;
    for (const std::string& line :
         fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA", "CreateProcessAsUserA"}))
        seen.push_back(line.rfind("CreateProcessAsUserA", 0) == 0 ? "CreateProcessAsUserA" : line);
    EXPECT_EQ(seen, expected);
}

// The boundary lies between four and five characters: "abcd" is refused, "a.exe" is launched.
TEST_F(LaunchTest, ACommandLineOfFourCharactersOrFewerIsNotConfigured) {
    for (const char* commandLine : {"", "a.ex", "abcd"}) {
        SCOPED_TRACE(commandLine);
        SetUp();
        ConfigureSlot(0, commandLine);
        EXPECT_EQ(StartProcess(0), 0);
        EXPECT_EQ(Actions(), Lines{});
        // The refusal comes straight after the first read: no other key is looked up, and no log
        // file is created.
        EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}),
                  Lines{"GetPrivateProfileStringA [Process0] CommandLine size=500"});
        EXPECT_FALSE(fake::FileExists(TestLogPath));
    }
    SetUp();
    ConfigureSlot(0, "a.exe");
    EXPECT_EQ(StartProcess(0), 1);
    EXPECT_EQ(fake::Processes().at(0).commandLine, "a.exe");
}

// Expected clock time and individual waits for one PauseStart value; sleeps lists each wait in
// milliseconds.
struct PauseCase {
    const char* value;  // nullptr: key missing
    uint64_t waited;
    bool anySleepOfZero;  // a negative value may ask for a wait of 0, never a wrapped count
    std::vector<uint32_t> sleeps;
};

// A pause ended before its wait begins (a stop between the launch and the
// pause, or the closing of launches) is not waited at all, and its event is
// set only while a wait is under way on it: none is, so none is set.
TEST_F(LaunchTest, APauseEndedBeforeItBeginsIsNotWaited) {
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "launches closed" : "the slot's pause ended");
        SetUp();
        ConfigureSlot(2, Worker, {{"PauseStart", "0"}});
        ASSERT_EQ(StartProcess(2), 1);
        fake::ClearCalls();
        if (closing) {
            CloseLaunches();
        } else {
            LockSlot(2);
            EndPause(2);
            UnlockSlot(2);
        }
        const uint64_t before = fake::Now();
        EXPECT_TRUE(PauseEndedWithin(2, 0));
        PauseAfterLaunch(2, 60000);
        EXPECT_EQ(fake::Now(), before);
        EXPECT_EQ(fake::CallCount("SetEvent"), 0);
        ReopenLaunches();
    }
}

// A missing key gives 100 ms, while "abc" counts as 0 and waits for nothing. Negative values must
// not reach the unsigned wait: as a 32-bit count, -5 would become 4294967291 ms, a wait of about
// 49 days.
TEST_F(LaunchTest, PauseStartIsWaitedAfterASuccessfulLaunch) {
    const PauseCase cases[] = {
        {"250", 250, false, {250}},
        {nullptr, 100, false, {100}},
        {"1", 1, false, {1}},
        {"0", 0, false, {}},
        {"abc", 0, false, {}},
        {"-5", 0, true, {}},
        {"-2147483648", 0, true, {}},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        SetUp();
        ConfigureSlot(2, Worker, {{"UserInterface", "Y"}});
        // Set separately so that a null value leaves the key out altogether, which is the case
        // that gets the default.
        if (c.value) SetSetting("Process2", "PauseStart", c.value);
        ASSERT_EQ(StartProcess(2), 1);
        EXPECT_EQ(fake::Now(), c.waited);
        std::vector<uint32_t> sleeps = fake::EventWaits();
        // Zero waits are dropped for the negative rows alone. For "0" and "abc" even a wait of 0
        // would fail the comparison.
        if (c.anySleepOfZero) std::erase(sleeps, 0u);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

// The call made to fail, the error it reports, and the log lines and calls that must result. The
// failed call is recorded with "=> error" and its number.
struct FailureCase {
    const char* title;
    Keys keys;
    const char* failingCall;
    uint32_t error;
    Lines messages;
    Lines actions;
};

// Each failure has its own message: a refused logon names the user, a refused launch names the
// program, and a launch under an account names both. After a refused logon no process is attempted
// and there is no token to close; when the launch itself fails, the token must still be closed.
TEST_F(LaunchTest, AFailedLaunchIsLoggedWithItsErrorAndLeavesTheSlotEmpty) {
    const std::string missing = "C:\\bin\\missing.exe";
    const FailureCase cases[] = {
        {"program missing",
         {{"UserInterface", "Y"}},
         "CreateProcessA",
         os::ERROR_FILE_NOT_FOUND,
         {"Failed to start program 'C:\\bin\\missing.exe', error code = 2"},
         {"CreateProcessA cmd=" + missing + " dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x20 => error 2"}},
        {"hidden, directory missing",
         {{"WorkingDir", "C:\\gone"}},
         "CreateProcessA",
         os::ERROR_DIRECTORY,
         {"Failed to start program 'C:\\bin\\missing.exe', error code = 267"},
         {"GetThreadDesktop", "GetUserObjectInformationA index=2 length=260",
          "CreateProcessA cmd=" + missing + " dir=C:\\gone desktop=Default show=0 flags=0x1 inherit=0 priority=0x20 => error 267"}},
        {"logon refused",
         {{"UserName", "bob"}, {"Password", Password}},
         "LogonUserA",
         os::ERROR_LOGON_FAILURE,
         {"Failed to logon as user 'bob', error code = 1326"},
         {"LogonUserA user=bob domain=. password=given type=5 provider=0 => error 1326"}},
        {"launch as the user refused",
         {{"UserName", "bob"}, {"Password", Password}, {"Domain", "CORP"}},
         "CreateProcessAsUserA",
         os::ERROR_INVALID_HANDLE,
         {"Failed to start program 'C:\\bin\\missing.exe' as user 'bob', error code = 6"},
         {"LogonUserA user=bob domain=CORP password=given type=5 provider=0",
          "CreateProcessAsUserA token bob cmd=" + missing + " dir=(null) desktop= show=0 flags=0x1 inherit=0 priority=0x20 => error 6",
          "CloseHandle token bob"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        ConfigureSlot(7, missing, c.keys);
        // The error comes from here in every row, whatever program or directory the settings name.
        fake::Fail(c.failingCall, c.error);
        EXPECT_EQ(StartProcess(7), 0);
        EXPECT_EQ(LogMessages(), c.messages);
        EXPECT_EQ(Actions(), c.actions);
        EXPECT_EQ(SlotProcess(7).hProcess, nullptr);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        // OutputFile is the last key read before the launch, so finding it last shows that
        // PauseStart was not looked up after the failure.
        EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}).back(),
                  "GetPrivateProfileStringA [Process7] OutputFile size=500");
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// An unquoted command line whose shorter run of words names a program too
// runs that one: it is not launched, and nothing is waited for after it.
TEST_F(LaunchTest, AnAmbiguousCommandLineIsNotLaunched) {
    // Cut at its first space, the command line gives C:\qv\dir, which with .exe added names the
    // second file planted below. Both readings then exist, and the launch is refused.
    const std::string meant = "C:\\qv\\dir with space\\prog.exe";
    fake::SetFile(meant, "");
    fake::SetFile("C:\\qv\\dir.exe", "");
    ConfigureSlot(9, meant + " C:\\qv\\h2.txt", {{"UserInterface", "Y"}, {"PauseStart", "5000"}});
    EXPECT_EQ(StartProcess(9), 0);
    EXPECT_EQ(LogMessages(), Lines{"Program of process 9 is ambiguous: C:\\qv\\dir.exe and " + meant +
                                   " both exist; quote the path"});
    EXPECT_EQ(fake::LaunchCount(), 0);
    EXPECT_EQ(SlotProcess(9).hProcess, nullptr);
    // The configured 5000 ms would show up here if a refused launch still waited.
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>{});
    EXPECT_EQ(fake::OpenHandleCount(), 0);

    // Quoted, or with the planted program gone, it runs.
    ConfigureSlot(9, "\"" + meant + "\" C:\\qv\\h2.txt", {{"UserInterface", "Y"}, {"PauseStart", "0"}});
    // The quotes fix where the program's path ends, so dir.exe no longer competes although it
    // still exists. The launch also shows that the earlier refusal left slot 9 free.
    EXPECT_EQ(StartProcess(9), 1);
}

// A typo'd or missing program under a folder that exists: the shorter
// program on the way would run in its place, as LocalSystem.
TEST_F(LaunchTest, AShorterProgramIsNotRunForAMissingOneInAnExistingFolder) {
    fake::SetFile("C:\\Program.exe", "");
    fake::AddFolder("C:\\Program Files");
    fake::AddFolder("C:\\Program Files\\y");
    ConfigureSlot(9, "C:\\Program Files\\y\\app.exe ARG", {{"UserInterface", "Y"}, {"PauseStart", "5000"}});
    EXPECT_EQ(StartProcess(9), 0);
    EXPECT_EQ(LogMessages(), Lines{"Program of process 9 is ambiguous: C:\\Program.exe exists and so does the folder "
                                   "C:\\Program Files; quote the path"});
    EXPECT_EQ(fake::LaunchCount(), 0);
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>{});
    EXPECT_EQ(fake::OpenHandleCount(), 0);

    // A folder of the arguments is none of the program's: it runs.
    ConfigureSlot(9, "C:\\Program C:\\Program Files\\y", {{"UserInterface", "Y"}, {"PauseStart", "0"}});
    EXPECT_EQ(StartProcess(9), 1);
}

// Settings are read with a size of 500, which leaves 499 characters beside the terminator. Both
// values are that long (3 + 496 for the command line), so the message holds 998 characters of
// values plus its fixed words, and none may be cut.
TEST_F(LaunchTest, FailureMessagesCarryLongValuesWhole) {
    std::string commandLine = "C:\\" + std::string(496, 'c');
    std::string user(499, 'u');
    ConfigureSlot(1, commandLine, {{"UserName", user}, {"Password", Password}});
    // This call is the one to fail because its message carries both the command line and the user
    // name.
    fake::Fail("CreateProcessAsUserA", os::ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(StartProcess(1), 0);
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program '" + commandLine + "' as user '" + user +
                                   "', error code = 1314"});
}

TEST_F(LaunchTest, AnOccupiedSlotIsNotLaunchedAgain) {
    ConfigureSlot(3, Worker, {{"UserInterface", "Y"}});
    ASSERT_EQ(StartProcess(3), 1);
    ProcessSlot first = SlotProcess(3);
    // Clears the first launch's calls, so that the empty action list below speaks for the second
    // attempt alone.
    fake::ClearCalls();
    EXPECT_EQ(StartProcess(3), 0);
    EXPECT_EQ(Actions(), Lines{});
    EXPECT_EQ(fake::LaunchCount(), 1);
    // The running process must keep its handles and ids; overwriting them would lose track of it.
    EXPECT_EQ(SlotProcess(3).hProcess, first.hProcess);
    EXPECT_EQ(SlotProcess(3).dwThreadId, first.dwThreadId);
}

TEST_F(LaunchTest, NothingIsLaunchedOnceLaunchesAreClosed) {
    ConfigureSlot(0, Worker);
    CloseLaunches();
    EXPECT_EQ(StartProcess(0), 0);
    EXPECT_EQ(Actions(), Lines{});
    // The same slot launches once reopened, without being configured again, which shows that the
    // closed state caused the refusal and not the settings.
    ReopenLaunches();
    EXPECT_EQ(StartProcess(0), 1);
}

}  // namespace
