// The fault sweep of every operation: each platform call that it makes
// fails in turn (see fault_sweep.h). One table per operation.
#include <gtest/gtest.h>

#include "config/protected_value.h"
#include "fault_sweep.h"
#include "log/log.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "supervisor/supervisor.h"

namespace {

const Lines Startup = {TestModulePath, TestIniPath, TestLogPath, "Quorvane"};

Lines Logged(const Lines& after) {
    Lines all = Startup;
    all.insert(all.end(), after.begin(), after.end());
    return all;
}

// --- The administration commands, as ProgramMain carries them out --------

const FaultOutcome InvalidName{1, {}, "", "Invalid module file name: \r\n"};

// What every command's run shares: the module's name and the service name.
std::map<std::string, FaultOutcome> CommandFaults(const FaultOutcome& clean, std::map<std::string, FaultOutcome> faults) {
    faults.emplace("GetModuleFileNameA", InvalidName);
    // A failed lookup yields the default name, which this run uses anyway.
    faults.emplace("GetPrivateProfileStringA", clean);
    return faults;
}

SweptOperation Command(const char* name, std::vector<std::string> arguments, std::function<void()> setup, Lines clean,
                       std::map<std::string, FaultOutcome> faults) {
    FaultOutcome done{0, Logged(clean)};
    return {name,
            [setup] {
                setup();
                fake::AddService("Next");
            },
            [arguments] { return RunProgram(arguments); },
            done,
            CommandFaults(done, std::move(faults)),
            "",
            [] { return RunProgram({"-k", "Next"}) == 0 ? 1 : 0; }};
}

FaultOutcome Failed(const Lines& after) { return {1, Logged(after)}; }
FaultOutcome Done(const Lines& after) { return {0, Logged(after)}; }

const Lines ManagerFailed = {"OpenSCManager failed, error code = {e}"};
const Lines ServiceFailed = {"OpenService failed, error code = {e}"};
const Lines ControlFailed = {"ControlService failed, error code = {e}"};

// The quiet commands print what they find and log nothing.
SweptOperation ProtectCommand() {
    FaultOutcome done{0, {}, "", "Password=protected:"};
    return {"-p",
            [] { fake::SetStandardInput("secret\n"); },
            [] { return RunProgram({"-p"}); },
            done,
            CommandFaults(done, {// Standard input is then read as a pipe, which it is.
                                 {"GetStdHandle", done},
                                 {"GetConsoleMode", done},
                                 {"ReadStandardInput",
                                  {1, {}, "Cannot read the password from standard input, error code = {e}\r\n"}},
                                 {"CryptProtectData", {1, {}, "CryptProtectData failed, error code = {e}\r\n"}}}),
            "",
            nullptr};
}

SweptOperation CheckCommand() {
    FaultOutcome done{0, {}, "", "C:\\qv\\quorvane.ini: 0 errors, 0 warnings"};
    return {"-t",
            [] {
                fake::SetFile(TestIniPath, "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nWorkingDir=C:\\work\r\n");
                fake::SetFile("C:\\bin\\p0.exe", "MZ");
                fake::AddFolder("C:\\work");
            },
            [] { return RunProgram({"-t"}); },
            done,
            CommandFaults(done, {{"GetServiceSearchFolders",
                                  {0, {}, "", "the folders the service searches for programs could not be learnt, "
                                              "error code = {e}"}},
                                 {"ReadWholeFile", {1, {}, "", "quorvane.ini: cannot be read, error code = {e}"}}}),
            "",
            nullptr};
}

std::vector<SweptOperation> Commands() {
    auto running = [] { fake::AddService("Quorvane"); };
    auto beta = [] { fake::AddService("Beta"); };
    auto betaStopped = [] { fake::AddService("Beta", {.running = false}); };
    const std::map<std::string, FaultOutcome> installFaults = {
        {"OpenSCManagerA", Failed(ManagerFailed)},
        {"CreateServiceA", Failed({"Failed to create service Quorvane, error code = {e}"})},
        // Left with the platform's default security, the service does not stay.
        {"ConvertStringSecurityDescriptorToSecurityDescriptorA",
         Failed({"ConvertStringSecurityDescriptorToSecurityDescriptor failed, error code = {e}",
                 "Service Quorvane removed again: its security could not be set"})},
        {"SetServiceObjectSecurity", Failed({"SetServiceObjectSecurity failed, error code = {e}",
                                             "Service Quorvane removed again: its security could not be set"})},
        // Installed all the same; the handle is lost, and said so.
        {"CloseServiceHandle", Done({"Service Quorvane installed", "CloseServiceHandle failed, error code = {e}"})}};
    std::map<std::string, FaultOutcome> recoverFaults = installFaults;
    // The service stays, without its recovery, and "-i" says it failed.
    recoverFaults["ChangeServiceConfig2A"] =
        Failed({"Service Quorvane installed", "Failed to set the failure actions of service Quorvane, error code = {e}"});
    return {
        Command("-i", {"-i"}, [] {}, {"Service Quorvane installed"}, installFaults),
        Command("-i with RecoverService", {"-i"}, [] { SetSetting("Settings", "RecoverService", "Yes"); },
                {"Service Quorvane installed"}, recoverFaults),
        Command("-u", {"-u"}, running, {"Service Quorvane removed"},
                {{"OpenSCManagerA", Failed(ManagerFailed)},
                 {"OpenServiceA", Failed(ServiceFailed)},
                 {"DeleteService", Failed({"Failed to delete service Quorvane"})},
                 {"CloseServiceHandle", Done({"Service Quorvane removed", "CloseServiceHandle failed, error code = {e}"})}}),
        Command("-b", {"-b"}, running, {},
                {{"OpenSCManagerA", Failed(ManagerFailed)},
                 {"OpenServiceA", Failed(ServiceFailed)},
                 // The service goes on running, so its stop is waited for in vain.
                 {"ControlService", Failed({"ControlService failed, error code = {e}",
                                            "Timed out waiting for service Quorvane to stop"})},
                 // Only a poll: the next one sees the service stopped.
                 {"QueryServiceStatus", Done({})},
                 {"StartServiceA", Failed({"StartService failed, error code = {e}"})},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}"})}}),
        Command("-b n", {"-b", "3"}, running, {"Bounced process 3"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to bounce process 3"})},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to bounce process 3"})},
                 {"ControlService", Failed({ControlFailed[0], "Failed to bounce process 3"})},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Bounced process 3"})}}),
        Command("-k", {"-k", "Beta"}, beta, {"Killed service Beta"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to kill service Beta"})},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to kill service Beta"})},
                 {"ControlService", Failed({ControlFailed[0], "Failed to kill service Beta"})},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Killed service Beta"})}}),
        Command("-r", {"-r", "Beta", "x"}, betaStopped, {"Ran service Beta"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to run service Beta"})},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to run service Beta"})},
                 {"StartServiceA", Failed({"StartService failed, error code = {e}", "Failed to run service Beta"})},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Ran service Beta"})}}),
        ProtectCommand(),
        CheckCommand(),
    };
}

class CommandSweep : public FaultSweep {};
TEST_P(CommandSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Admin, CommandSweep, ::testing::ValuesIn(Commands()), SweptName);

}  // namespace

namespace {

// --- The supervisor's operations -------------------------------------------

// The slot's next launch works: nothing was left locked or half-filled.
int RestartWorks() {
    StopProcess(0);
    return StartProcess(0);
}


const FaultOutcome Launched{1, {}};
const FaultOutcome NotLaunched{0, {}};
const FaultOutcome StartFailed{0, {"Failed to start program 'C:\\bin\\p0.exe', error code = {e}"}};
const FaultOutcome CloseFailed{1, {"CloseHandle failed, error code = {e}"}};

// The lookups of a launch: CommandLine, WorkingDir, UserName, Password,
// Domain, UserInterface, PauseStart. Each failed one yields its default.
std::map<std::string, FaultOutcome> LaunchFaults(std::map<std::string, FaultOutcome> faults) {
    faults.emplace("GetPrivateProfileStringA#1", NotLaunched);  // no command line: not configured
    faults.emplace("GetPrivateProfileStringA", Launched);
    faults.emplace("CreateProcessA", StartFailed);
    // The launch time and the pause's event are only the record's.
    faults.emplace("GetProcessTimes", Launched);
    faults.emplace("CreateEventA", Launched);
    faults.emplace("WaitForSingleObject", Launched);
    return faults;
}

SweptOperation Launch(const char* name, std::function<void()> setup, std::map<std::string, FaultOutcome> faults) {
    return {name, setup, [] { return StartProcess(0); }, Launched, LaunchFaults(std::move(faults)), "", RestartWorks};
}

std::string ProtectedPassword() {
    std::vector<unsigned char> blob = fake::ProtectForTest("pw");
    char value[TextRoom];
    FormatProtectedValue(blob.data(), blob.size(), value);
    return value;
}

std::vector<SweptOperation> Launches() {
    const std::map<std::string, FaultOutcome> account = {
        // Without a user name or a password there is no account: a hidden launch.
        {"LogonUserA", {0, {"Failed to logon as user 'alice', error code = {e}"}}},
        {"CreateProcessAsUserA", {0, {"Failed to start program 'C:\\bin\\p0.exe' as user 'alice', error code = {e}"}}},
        {"CloseHandle", CloseFailed},
        {"GetThreadDesktop", {1, {"GetThreadDesktop failed, error code = {e}"}}},
        {"GetUserObjectInformationA", {1, {"GetUserObjectInformation failed, error code = {e}"}}},
    };
    std::map<std::string, FaultOutcome> protectedAccount = account;
    protectedAccount.emplace("CryptUnprotectData", FaultOutcome{0, {"Password of process 0 cannot be unprotected, error code = {e}"}});
    return {
        Launch("visible", [] { ConfigureProgram(0); },
               // Read as no: the hidden launch, whose desktop lookups cannot fail here.
               {{"GetPrivateProfileStringA#6", Launched}}),
        Launch("hidden", [] { ConfigureSlot(0, Program(0)); },
               {{"GetThreadDesktop", {1, {"GetThreadDesktop failed, error code = {e}"}}},
                {"GetUserObjectInformationA", {1, {"GetUserObjectInformation failed, error code = {e}"}}}}),
        Launch("visible in a job", [] { ConfigureProgram(0, {{"KillTree", "Yes"}}); },
               {{"GetPrivateProfileStringA#6", Launched},
                {"CreateJobObjectA", {1, {"Process 0 runs without a job of its own: CreateJobObject failed, error code = {e}"}}},
                {"SetInformationJobObject",
                 {1, {"Process 0 runs without a job of its own: SetInformationJobObject failed, error code = {e}"}}},
                {"AssignProcessToJobObject",
                 {1, {"Process 0 runs without a job of its own: AssignProcessToJobObject failed, error code = {e}"}}},
                {"ResumeThread", {0, {"Failed to resume program 'C:\\bin\\p0.exe', error code = {e}"}}},
                {"CloseHandle", CloseFailed}}),
        Launch("account", [] { ConfigureSlot(0, Program(0), {{"UserName", "alice"}, {"Password", "pw"}}); }, account),
        Launch("account with a protected password",
               [] { ConfigureSlot(0, Program(0), {{"UserName", "alice"}, {"Password", ProtectedPassword()}}); },
               protectedAccount),
    };
}

class LaunchSweep : public FaultSweep {};
TEST_P(LaunchSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(StartProcess, LaunchSweep, ::testing::ValuesIn(Launches()), SweptName);

// A launched program, the calls of its launch forgotten.
void Launched0(const Keys& keys = {}) {
    ConfigureProgram(0, keys);
    ASSERT_EQ(StartProcess(0), 1);
    fake::ClearCalls();
}

// 1 when the slot was emptied. Also the next step after a failed stop: a
// termination whose wait failed is not known to be over, so no relaunch
// follows it here.
int StopEmpties() {
    StopProcess(0);
    return SlotOccupied(0) ? 0 : 1;
}

std::vector<SweptOperation> Stops() {
    const FaultOutcome emptied{1, {}};
    std::map<std::string, FaultOutcome> faults = {
        {"SetEvent", emptied},                  // the pause's end, when none is under way
        {"GetPrivateProfileStringA", emptied},  // "PauseEnd" at its default
        {"PostThreadMessageA", emptied},        // then ended all the same
        {"WaitForSingleObject", emptied},
        // Not known to be gone after its termination: it keeps its slot, to be
        // stopped again.
        {"WaitForSingleObject pid=1004 ms=5000", {0, {"Failed to end process 0, error code = {e}"}}},
        {"TerminateProcess", {0, {"Failed to end process 0, error code = {e}"}}},
        {"GetExitCodeProcess", emptied},  // only the record's last exit code
        {"GetProcessTimes", emptied},
        {"CloseHandle", CloseFailed},
    };
    std::map<std::string, FaultOutcome> jobFaults = faults;
    // Ended by the program's own handle instead; only the wait for the job's
    // last process is cut short.
    jobFaults["TerminateJobObject"] = {1, {"TerminateJobObject failed for process 0, error code = {e}"}};
    jobFaults["QueryInformationJobObject"] = {1, {"QueryInformationJobObject failed for process 0, error code = {e}"}};
    jobFaults["CloseHandle job 1"] = {1, {"CloseHandle of the job of process 0 failed, error code = {e}"}};
    return {
        {"a program that ignores the quit request", [] { Launched0(); }, StopEmpties, emptied, faults, "", StopEmpties},
        {"a program that leaves on the quit request",
         [] {
             Launched0();
             fake::LeaveOnQuit(fake::Processes().back().pid, 0);
         },
         StopEmpties, emptied, faults, "", StopEmpties},
        {"a program in a job", [] { Launched0({{"KillTree", "Yes"}}); }, StopEmpties, emptied, jobFaults, "", StopEmpties},
    };
}

class StopSweep : public FaultSweep {};
TEST_P(StopSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(StopProcess, StopSweep, ::testing::ValuesIn(Stops()), SweptName);

// A pass that finds slot 0's program ended: 1 when it launched it again.
SweptOperation MonitorPass() {
    const FaultOutcome relaunched{1, {"Restarted process 0"}};
    std::map<std::string, FaultOutcome> faults = LaunchFaults({
        {"GetPrivateProfileStringA#1", NotLaunched},  // "Restart" read as no: left as it is
        // #2, "DoneExitCodes", read as none: relaunched.
        {"GetPrivateProfileStringA#3", NotLaunched},  // no command line: the slot is left empty
        {"GetExitCodeProcess", {0, {"GetExitCodeProcess failed, error code = {e}"}}},
        {"CloseHandle", {1, {"CloseHandle failed, error code = {e}", "Restarted process 0"}}},
        {"ResetEvent", relaunched},
    });
    for (const char* name : {"GetPrivateProfileStringA", "GetProcessTimes", "WaitForSingleObject"})
        faults[name] = relaunched;
    return {"a pass",
            [] {
                Launched0({{"Restart", "Yes"}});
                fake::EndProcess(fake::Processes().back().pid, 3);
                fake::ClearCalls();
            },
            [] {
                CheckAllProcesses();
                return ReadSlot(0).launchCount == 2 ? 1 : 0;
            },
            relaunched, faults, "", RestartWorks};
}

class MonitorSweep : public FaultSweep {};
TEST_P(MonitorSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(ExitMonitor, MonitorSweep, ::testing::Values(MonitorPass()), SweptName);

// --- The exit watch (WatchExits) ----------------------------------------------

// The watch started, the clock held so that no delay passes unless a run
// waits it, slot 0 configured; the calls of the start forgotten.
void Watching() {
    SetSetting("Settings", "WatchExits", "Yes");
    ConfigureProgram(0, {{"Restart", "Yes"}});
    ASSERT_EQ(StartExitWatch(), 1);
    fake::HoldClock(true);
    fake::ClearCalls();
}

// Each run ends with the slot stopped and the watch ended: no registered wait
// and no thread of it outlives the run.
int Unwatched(int result) {
    // Launches closed and the watch ended first, so that the stop's end of the
    // program is no end for the watch to act on.
    CloseLaunches();
    EndExitWatch();
    StopProcess(0);
    // A program that a failed stop kept in its slot is ended here.
    if (SlotOccupied(0)) {
        fake::EndProcess(SlotProcess(0).dwProcessId, 0);
        StopProcess(0);
    }
    return result;
}

// A launch and its stop: the wait registered with the program, and
// unregistered before its handle is closed.
SweptOperation WatchedLaunch() {
    const Lines started = {"Started process 0, pid 1004"};
    const FaultOutcome launched{1, started};
    std::map<std::string, FaultOutcome> faults = {
        {"GetPrivateProfileStringA#1", NotLaunched},  // no command line
        {"GetPrivateProfileStringA", launched},
        {"GetThreadDesktop", launched},
        {"GetUserObjectInformationA", launched},
        {"CreateProcessA", StartFailed},  // a relaunch due, which the stop cancels
        {"GetProcessTimes", launched},
        {"CreateEventA", launched},
        {"ResetEvent", launched},
        {"RegisterWaitForSingleObject", {1, {"RegisterWaitForSingleObject failed, error code = {e}", started[0]}}},
        // The wait may still call back: the handle it waits on stays open.
        {"UnregisterWaitEx",
         {1, {started[0], "UnregisterWaitEx failed, error code = {e}"}, "", "", {"wait 1004", "process 1004"}}},
        // The watch's end, given again.
        {"SetEvent#2", {1, {started[0], "SetEvent failed, error code = {e}"}}},
        {"SetEvent", launched},
        {"PostThreadMessageA", launched},
        {"WaitForSingleObject", launched},
        // The watch's thread, still running, left to the end of the process.
        {"WaitForSingleObject own thread 1 ms=4294967295",
         {1, {started[0], "WaitForSingleObject failed, error code = {e}"}, "", "", {"own thread 1"}}},
        // Kept in its slot, ended by the next stop.
        {"WaitForSingleObject pid=1004 ms=5000", {1, {started[0], "Failed to end process 0, error code = {e}"}}},
        {"TerminateProcess", {1, {started[0], "Failed to end process 0, error code = {e}"}}},
        {"GetExitCodeProcess", launched},
        {"CloseHandle", {1, {started[0], "CloseHandle failed, error code = {e}"}}},
    };
    return {"a watched launch and its stop", Watching, [] { return Unwatched(StartProcess(0)); }, launched, faults, "",
            nullptr};
}

class WatchSweep : public FaultSweep {};
TEST_P(WatchSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(ExitWatch, WatchSweep, ::testing::Values(WatchedLaunch()), SweptName);

}  // namespace

namespace {

// --- The service: its entry routine and its control handler ----------------

int RunService(const std::vector<uint32_t>& controls) {
    fake::ConnectDispatcher({{"Quorvane"}, controls, -1});
    return RunAsService();
}

std::vector<SweptOperation> ServiceRuns() {
    const FaultOutcome ran{1, {}};
    const FaultOutcome statusFailed{1, {"SetServiceStatus failed, error code = {e}"}};
    std::map<std::string, FaultOutcome> entry = LaunchFaults({
        {"GetPrivateProfileStringA#1", ran},  // "CheckProcess", at its default
        {"GetPrivateProfileStringA#2", ran},  // "CommandLine": slot 0 is not configured
        {"GetPrivateProfileStringA", ran},
        {"_beginthread", {1, {"_beginthread failed, error code = {e}"}}},
        {"StartServiceCtrlDispatcherA", {0, {"StartServiceCtrlDispatcher failed, error code = {e}"}}},
        {"RegisterServiceCtrlHandlerA", {1, {"RegisterServiceCtrlHandler failed, error code = {e}"}}},
        {"SetServiceStatus", statusFailed},
        {"CreateEventA#1", {1, {"CreateEvent failed, error code = {e}"}}},
        {"CreateEventA#2", {1, {"CreateEvent failed, error code = {e}"}}},
        {"CreateEventA", ran},  // the pause's: a plain wait instead
        {"CreateThread", {1, {"CreateThread failed, error code = {e}"}}},
        {"CreateProcessA", {1, {"Failed to start program 'C:\\bin\\p0.exe', error code = {e}"}}},
        {"WaitForSingleObject", ran},
        // The wait for the worker's end: it is left, with its handles, to the
        // end of the process, since it may still use them.
        {"WaitForSingleObject own thread 2 ms=4294967295",
         {1, {"WaitForSingleObject failed, error code = {e}"}, "", "", {"own thread 2"}}},
        // The worker's wake for its end, given again; then its last answer.
        {"SetEvent event 1", {1, {"SetEvent failed, error code = {e}"}}},
        {"SetEvent", ran},
        {"CloseHandle", {1, {"CloseHandle failed, error code = {e}"}}},
    });
    const FaultOutcome woken{1, {"SetEvent failed, error code = {e}"}};
    std::map<std::string, FaultOutcome> handler = {
        {"GetPrivateProfileStringA", ran},
        // The worker's wakes for the restart, the stop and its end, each given
        // again; the rest end pauses or answer the handler.
        {"SetEvent event 1", woken},
        {"WaitForSingleObject own thread 2 ms=4294967295",
         {1, {"WaitForSingleObject failed, error code = {e}"}, "", "", {"own thread 2"}}},
        {"SetEvent", ran},
        {"ResetEvent", ran},
        {"WaitForSingleObject", ran},
        {"PostThreadMessageA", ran},
        {"GetExitCodeProcess", ran},
        {"GetProcessTimes", ran},
        {"SetServiceStatus", statusFailed},
        // Not ended: kept in its slot, so the restart launches nothing and
        // the stop ends it.
        {"TerminateProcess", {1, {"Failed to end process 0, error code = {e}"}}},
        {"WaitForSingleObject pid=1004 ms=5000", {1, {"Failed to end process 0, error code = {e}"}}},
        {"WaitForSingleObject pid=1008 ms=5000", {1, {"Failed to end process 0, error code = {e}"}}},
        {"CreateProcessA", {1, {"Failed to start program 'C:\\bin\\p0.exe', error code = {e}"}}},
        {"CloseHandle", {1, {"CloseHandle failed, error code = {e}"}}},
    };
    // The status publisher's thread would interleave its calls with these;
    // its failures are tested with it.
    const auto configure = [] {
        ConfigureProgram(0);
        KeepStatusPublisherOff(true);
    };
    return {
        {"the entry routine", configure, [] { return RunService({}); }, ran, entry, "", nullptr},
        {"the handler: restart slot 0, then stop",
         configure,
         [] { return RunService({128, 1}); },
         ran, handler, "Control ", nullptr},
    };
}

class ServiceSweep : public FaultSweep {};
TEST_P(ServiceSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Service, ServiceSweep, ::testing::ValuesIn(ServiceRuns()), SweptName);

// --- The log ---------------------------------------------------------------

SweptOperation LogEntry() {
    SweptOperation entry{"an entry",
                         [] {},
                         [] {
                             WriteLog("entry");
                             return 1;
                         },
                         {1, {"entry"}},
                         // Kept, and written ahead of the next one.
                         {{"AppendToFile", {1, {}}},
                          // Without the writers' mutex the entry is written all the same.
                          {"CreateMutexExA", {1, {"entry"}}},
                          {"WaitForSingleObject", {1, {"entry"}}},
                          {"ReleaseMutex", {1, {"entry"}}},
                          {"CloseHandle", {1, {"entry"}}}},
                         "",
                         nullptr};
    entry.sweptElsewhere = {};
    return entry;
}

class LogSweep : public FaultSweep {};
TEST_P(LogSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(WriteLog, LogSweep, ::testing::Values(LogEntry()), SweptName);

}  // namespace
