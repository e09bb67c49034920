// The fault sweep of every operation: each platform call that it makes
// fails in turn (see fault_sweep.h). One table per operation.
#include <gtest/gtest.h>

#include "config/launch_digest.h"
#include "config/protected_value.h"
#include "fault_sweep.h"
#include "ini_store.h"
#include "log/log.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "status/status_record.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/readiness/ready_wait.h"
#include "supervisor/slots/process_table.h"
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

// said: what the command says on standard error besides.
FaultOutcome Failed(const Lines& after, const std::string& said = "") { return {1, Logged(after), said}; }
FaultOutcome Done(const Lines& after) { return {0, Logged(after)}; }

// The line of a failure with the platform's error, as the double words its text.
std::string Said(const std::string& what) { return "quorvane: " + what + ": Text of error {e} ({e})\r\n"; }

const Lines ManagerFailed = {"OpenSCManager failed, error code = {e}"};
const Lines ServiceFailed = {"OpenService failed, error code = {e}"};
const Lines ControlFailed = {"ControlService failed, error code = {e}"};
const std::string ManagerSaid = Said("cannot open the Service Control Manager");
std::string ServiceSaid(const char* name) { return Said(std::string("cannot open service ") + name); }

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
                                 {"ReadWholeFile", {1, {}, "", "quorvane.ini: cannot be read, error code = {e}"}},
                                 {"GetNamedSecurityInfoA", {0, {}, "", "could not be read, error code = {e}"}}}),
            "",
            nullptr};
}

// "-a plan" and "-a" against a running service whose status file records
// slots 0 and 1 launched from the INI as it is, but for slot 1's program:
// the plan restarts slot 1. "-a" with nothing to apply takes its turn, reads
// the status and prints that nothing changed.
void RecordLaunches(bool slotOneChanged) {
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\n");
    for (int slot : {0, 1}) fake::SetFile("C:\\bin\\p" + std::to_string(slot) + ".exe", "MZ");
    StatusRecord record{4242, 1, 2, {}};
    for (int slot : {0, 1}) {
        LaunchDigest digest = ReadSlotLaunchDigest(slot);
        SlotEntry entry{slot, RecordedState::Running, 500u + slot, 1, 1, false, 0, 0, 0, 0, "C:\\bin\\p.exe"};
        entry.launchDigest = digest.digest;
        entry.launchParts = digest.parts;
        record.slots.push_back(entry);
    }
    LaunchDigest settings = ReadServiceSettingsDigest();
    record.settingsDigest = settings.digest;
    record.settingsParts = settings.parts;
    fake::SetFile(StatusPath, EncodeStatus(record));
    fake::AddService("Quorvane", {.processId = 4242});
    if (slotOneChanged)
        WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe --new\r\n");
}

SweptOperation ApplyCommand(const char* name, bool plan) {
    FaultOutcome done{0, Logged({}), "",
                      plan ? "restart 1: CommandLine changed\r\nunchanged: 1 slot\r\n" : "unchanged: 2 slots\r\n"};
    const std::string misread = "quorvane: the INI changed or could not be read whole while it was read: nothing applied\r\n";
    std::map<std::string, FaultOutcome> faults = {
        {"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
        {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
        {"QueryServiceStatusEx", Failed({}, Said("cannot query service Quorvane"))},
        {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}"})},
        // The check's read of the INI: an error of the check.
        {"ReadWholeFile#1", {1, Logged({}), "quorvane: the INI has errors: nothing applied\r\n",
                             "error C:\\qv\\quorvane.ini: cannot be read, error code = {e}\r\n"}},
        // The status file is read again at once.
        {"ReadWholeFile#2", done},
        {"ReadWholeFile#3", Failed({}, Said("cannot read the INI C:\\qv\\quorvane.ini: nothing applied"))},
        {"ReadWholeFile#4", Failed({}, misread)},
        // A section that could not be read reads as empty: held to the file's text, it is found.
        {"GetPrivateProfileSectionA [Process0] size=32768", Failed({}, misread)},
        {"GetPrivateProfileSectionA [Process1] size=32768", Failed({}, misread)},
        // Empty sections read as empty all the same.
        {"GetPrivateProfileSectionA", done},
        // The check's warnings are not shown by "-a".
        {"GetServiceSearchFolders", done},
        {"GetNamedSecurityInfoA", done},
        // The program of each slot, looked for by the check: not found is its error.
        {"GetFileAttributesA#1", {1, Logged({}), "quorvane: the INI has errors: nothing applied\r\n",
                                  "error [Process0] CommandLine: "}},
        {"GetFileAttributesA#3", {1, Logged({}), "quorvane: the INI has errors: nothing applied\r\n",
                                  "error [Process1] CommandLine: "}},
        {"GetFileAttributesA", done},
        {"GetDriveTypeA", done},
        {"ReadFileStart", done},
    };
    if (!plan) {
        faults["CreateMutexExA"] = Failed({}, Said("cannot make the lock that runs of -a share"));
        faults["WaitForSingleObject"] = Failed({}, Said("cannot wait for another run of -a: nothing applied"));
        // Tried again; the turn is given back.
        faults["ReleaseMutex"] = done;
        faults["CloseHandle"] = done;
        // Its slot 1 has no arguments to look past.
        faults["GetFileAttributesA#2"] = faults["GetFileAttributesA#3"];
        faults["GetFileAttributesA#3"] = done;
    }
    return {name,
            [plan] { RecordLaunches(plan); },
            [plan] { return plan ? RunProgram({"-a", "plan"}) : RunProgram({"-a"}); },
            done,
            CommandFaults(done, faults),
            "",
            nullptr};
}

// The output and metrics files judged as the service judges them, with
// nothing opened for writing: a look that fails leaves the next rule to tell
// (the final path, then the name), so nothing is found all the same.
SweptOperation CheckOutputCommand() {
    FaultOutcome done{0, {}, "", "C:\\qv\\quorvane.ini: 0 errors, 0 warnings"};
    return {"-t with output and metrics files",
            [] {
                WriteIniText("[Settings]\r\nMetricsFile=C:\\out\\q.prom\r\n[Process0]\r\n"
                             "CommandLine=C:\\bin\\p0.exe\r\nOutputFile=C:\\out\\o.txt\r\n");
                fake::SetFile("C:\\bin\\p0.exe", "MZ");
                fake::SetFile("C:\\out\\o.txt", "");
                fake::AddFolder("C:\\out");
                fake::SetFile("C:\\qv\\quorvane.log", "");
            },
            [] { return RunProgram({"-t"}); },
            done,
            CommandFaults(done, {{"GetServiceSearchFolders",
                                  {0, {}, "", "the folders the service searches for programs could not be learnt, "
                                              "error code = {e}"}},
                                 {"ReadWholeFile", {1, {}, "", "quorvane.ini: cannot be read, error code = {e}"}},
                                 {"GetNamedSecurityInfoA", {0, {}, "", "could not be read, error code = {e}"}},
                                 // The program unseen is an error, the output's folder a warning.
                                 {"GetFileAttributesA#1", {1, {}, "", "quorvane.ini: 1 error, 0 warnings"}},
                                 {"GetFileAttributesA#3", {0, {}, "", "quorvane.ini: 0 errors, 1 warning"}},
                                 {"GetFileAttributesA", done},
                                 {"GetDriveTypeA", done},
                                 {"ReadFileStart", done},
                                 // The environment's size: a section not read is an empty one.
                                 {"GetPrivateProfileSectionA", done},
                                 {"OpenToIdentify", done},
                                 {"GetFileType", done},
                                 {"GetFileInformationByHandle", done},
                                 {"GetFileIndex", done},
                                 {"GetFinalPathNameByHandleA", done},
                                 {"CloseHandle", {0, {"CloseHandle failed, error code = {e}"}, "", done.output}}}),
            "",
            nullptr};
}

// "-f" while a service of another name runs this executable: refused, with
// what failed on the way said instead, and nothing launched.
SweptOperation ConsoleRefusal() {
    const std::string refused = "Service Web runs this executable: not run in the console";
    const std::string said = "quorvane: service Web runs this executable; stop it before running it in the console\r\n";
    FaultOutcome done = Failed({refused}, said);
    auto unreadable = [](const std::string& name) {
        return Failed({"Cannot tell whether service " + name + " runs this executable, error code = {e}"},
                      Said("cannot tell whether service " + name + " runs this executable"));
    };
    return {"-f refused",
            [] {
                ConfigureProgram(0);
                fake::AddService("Next");
                fake::AddService("Web", {.binaryPath = "\"C:\\qv\\quorvane.exe\""});
            },
            [] { return RunProgram({"-f"}); },
            done,
            CommandFaults(done, {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                                 {"EnumServicesStatusExA", Failed({"Cannot tell which services run, error code = {e}"},
                                                                  Said("cannot tell which services run"))},
                                 {"OpenServiceA#1", Failed(ServiceFailed, ServiceSaid("Next"))},
                                 {"OpenServiceA#2", Failed(ServiceFailed, ServiceSaid("Web"))},
                                 {"QueryServiceConfigA#1", unreadable("Next")},
                                 {"QueryServiceConfigA#2", unreadable("Web")},
                                 {"CloseServiceHandle", Failed({"CloseServiceHandle failed, error code = {e}", refused}, said)}}),
            "",
            [] { return RunProgram({"-k", "Next"}) == 0 ? 1 : 0; }};
}

std::vector<SweptOperation> Commands() {
    auto running = [] { fake::AddService("Quorvane"); };
    auto beta = [] { fake::AddService("Beta"); };
    auto betaStopped = [] { fake::AddService("Beta", {.running = false}); };
    const std::map<std::string, FaultOutcome> installFaults = {
        {"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
        {"CreateServiceA", Failed({"Failed to create service Quorvane, error code = {e}"},
                                  Said("cannot create service Quorvane"))},
        // Left with the platform's default security, the service does not stay.
        {"ConvertStringSecurityDescriptorToSecurityDescriptorA",
         Failed({"ConvertStringSecurityDescriptorToSecurityDescriptor failed, error code = {e}",
                 "Service Quorvane removed again: its security could not be set"},
                Said("cannot set the security of service Quorvane, so it was removed again"))},
        {"SetServiceObjectSecurity", Failed({"SetServiceObjectSecurity failed, error code = {e}",
                                             "Service Quorvane removed again: its security could not be set"},
                                            Said("cannot set the security of service Quorvane, so it was removed again"))},
        // Installed all the same; the handle is lost, and said so.
        {"CloseServiceHandle", Done({"Service Quorvane installed", "CloseServiceHandle failed, error code = {e}"})}};
    std::map<std::string, FaultOutcome> recoverFaults = installFaults;
    // The service stays, without its recovery, and "-i" says it failed.
    recoverFaults["ChangeServiceConfig2A"] =
        Failed({"Service Quorvane installed", "Failed to set the failure actions of service Quorvane, error code = {e}"},
               Said("service Quorvane is installed, but its failure actions cannot be set"));
    // The service's properties: each one's call failing is logged, the
    // others are set all the same, and the run fails.
    auto properties = [](const char* startType) {
        return [startType] {
            SetSetting("Settings", "DisplayName", "Web");
            SetSetting("Settings", "Description", "Serves");
            SetSetting("Settings", "StartType", startType);
            SetSetting("Settings", "DependOnService", "Tcpip");
        };
    };
    std::map<std::string, FaultOutcome> installPropertyFaults = installFaults;
    // A lookup that fails reads as the key's default: no description, no delay.
    installPropertyFaults["GetPrivateProfileStringA#4"] = Done({"Service Quorvane installed"});
    installPropertyFaults["GetPrivateProfileStringA#5"] = Done({"Service Quorvane installed", "Service Quorvane: Description set to Serves"});
    installPropertyFaults["CloseServiceHandle"] = Done({"Service Quorvane installed", "Service Quorvane: Description set to Serves",
                                                        "CloseServiceHandle failed, error code = {e}"});
    installPropertyFaults["ChangeServiceConfig2A#1"] =
        Failed({"Service Quorvane installed", "Failed to set Description of service Quorvane, error code = {e}"},
               Said("cannot set Description of service Quorvane"));
    installPropertyFaults["ChangeServiceConfig2A#2"] =
        Failed({"Service Quorvane installed", "Service Quorvane: Description set to Serves",
                "Failed to set StartType of service Quorvane, error code = {e}"},
               Said("cannot set StartType of service Quorvane"));
    const Lines changed = {"Service Quorvane: DisplayName set to Web", "Service Quorvane: Description set to Serves",
                           "Service Quorvane: StartType set to Delayed", "Service Quorvane: DependOnService set to Tcpip"};
    Lines changedAutomatic = changed;
    changedAutomatic[2] = "Service Quorvane: StartType set to Automatic";
    auto but = [](Lines messages, size_t row, const char* key) {
        messages[row] = std::string("Failed to set ") + key + " of service Quorvane, error code = {e}";
        return Failed(messages, Said(std::string("cannot set ") + key + " of service Quorvane"));
    };
    auto lost = [](Lines messages) {
        messages.push_back("CloseServiceHandle failed, error code = {e}");
        return Done(messages);
    };
    // The lookups of DisplayName, Description, StartType and DependOnService
    // after the service's name and the log's limit: a failed one gives the service its default.
    auto defaulted = [](Lines messages, size_t row) {
        const char* defaults[] = {"Service Quorvane: DisplayName set to Quorvane", "Service Quorvane: Description removed",
                                  "Service Quorvane: StartType set to Automatic", "Service Quorvane: DependOnService removed"};
        messages[row] = defaults[row];
        return Done(messages);
    };
    return {
        Command("-i", {"-i"}, [] {}, {"Service Quorvane installed"}, installFaults),
        Command("-i with every property", {"-i"}, properties("Delayed"),
                {"Service Quorvane installed", "Service Quorvane: Description set to Serves"}, installPropertyFaults),
        Command("-c", {"-c"}, [&] { running(); properties("Delayed")(); }, changed,
                {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                 {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
                 {"GetPrivateProfileStringA#3", defaulted(changed, 0)},
                 {"GetPrivateProfileStringA#4", defaulted(changed, 1)},
                 {"GetPrivateProfileStringA#5", defaulted(changed, 2)},
                 {"GetPrivateProfileStringA#6", defaulted(changed, 3)},
                 {"ChangeServiceConfigA#1", but(changed, 0, "DisplayName")},
                 {"ChangeServiceConfig2A#1", but(changed, 1, "Description")},
                 {"ChangeServiceConfigA#2", but(changed, 2, "StartType")},
                 {"ChangeServiceConfig2A#2", but(changed, 2, "StartType")},
                 {"ChangeServiceConfigA#3", but(changed, 3, "DependOnService")},
                 {"CloseServiceHandle", lost(changed)}}),
        // Whether the delayed start is to be cleared: a service whose flag
        // cannot be read (as under Wine) has none to clear.
        Command("-c to Automatic", {"-c"}, [&] { running(); properties("Automatic")(); }, changedAutomatic,
                {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                 {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
                 {"GetPrivateProfileStringA#3", defaulted(changedAutomatic, 0)},
                 {"GetPrivateProfileStringA#4", defaulted(changedAutomatic, 1)},
                 {"GetPrivateProfileStringA#6", defaulted(changedAutomatic, 3)},
                 {"ChangeServiceConfigA#1", but(changedAutomatic, 0, "DisplayName")},
                 {"ChangeServiceConfig2A#1", but(changedAutomatic, 1, "Description")},
                 {"ChangeServiceConfigA#2", but(changedAutomatic, 2, "StartType")},
                 {"QueryServiceConfig2A", Done(changedAutomatic)},
                 {"ChangeServiceConfigA#3", but(changedAutomatic, 3, "DependOnService")},
                 {"CloseServiceHandle", lost(changedAutomatic)}}),
        Command("-i with RecoverService", {"-i"}, [] { SetSetting("Settings", "RecoverService", "Yes"); },
                {"Service Quorvane installed"}, recoverFaults),
        Command("-u", {"-u"}, running, {"Service Quorvane removed"},
                {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                 {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
                 {"DeleteService", Failed({"Failed to delete service Quorvane"}, Said("cannot delete service Quorvane"))},
                 {"CloseServiceHandle", Done({"Service Quorvane removed", "CloseServiceHandle failed, error code = {e}"})}}),
        Command("-b", {"-b"}, running, {},
                {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                 {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
                 // The service goes on running, so its stop is waited for in vain.
                 {"ControlService", Failed({"ControlService failed, error code = {e}",
                                            "Timed out waiting for service Quorvane to stop"},
                                           Said("service Quorvane did not stop within 300 seconds, its stop request failed"))},
                 // Only a poll: the next one sees the service stopped.
                 {"QueryServiceStatus", Done({})},
                 {"StartServiceA", Failed({"StartService failed, error code = {e}"}, Said("cannot start service Quorvane"))},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}"})}}),
        Command("--package-stop", {"--package-stop", "Quorvane"}, running, {"Stopped service Quorvane for the package"},
                {{"OpenSCManagerA", Failed(ManagerFailed, ManagerSaid)},
                 {"OpenServiceA", Failed(ServiceFailed, ServiceSaid("Quorvane"))},
                 // Not known to be stopped: asked to stop, and then seen stopped.
                 {"QueryServiceStatus", Done({"Stopped service Quorvane for the package"})},
                 {"ControlService", Failed({"ControlService failed, error code = {e}",
                                            "Timed out waiting for service Quorvane to stop"},
                                           Said("service Quorvane did not stop within 300 seconds, its stop request failed"))},
                 {"CloseServiceHandle",
                  Done({"Stopped service Quorvane for the package", "CloseServiceHandle failed, error code = {e}"})}}),
        Command("-b n", {"-b", "3"}, [running] { running(); ConfigureProgram(3); }, {"Bounced process 3"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to bounce process 3"}, ManagerSaid)},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to bounce process 3"}, ServiceSaid("Quorvane"))},
                 {"ControlService", Failed({ControlFailed[0], "Failed to bounce process 3"},
                                           Said("cannot send the restart of slot 3 to service Quorvane"))},
                 // The slot's command line read as missing: a warning, and the request goes all the same.
                 {"GetPrivateProfileStringA#3",
                  {0, Logged({"Bounced process 3"}),
                   "quorvane: warning: slot 3 has no program in the INI (no \"CommandLine\" of more than 4 "
                   "characters in [Process3]); the restart is sent all the same\r\n"}},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Bounced process 3"})}}),
        Command("-k", {"-k", "Beta"}, beta, {"Killed service Beta"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to kill service Beta"}, ManagerSaid)},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to kill service Beta"}, ServiceSaid("Beta"))},
                 {"ControlService", Failed({ControlFailed[0], "Failed to kill service Beta"}, Said("cannot stop service Beta"))},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Killed service Beta"})}}),
        Command("-r", {"-r", "Beta", "x"}, betaStopped, {"Ran service Beta"},
                {{"OpenSCManagerA", Failed({ManagerFailed[0], "Failed to run service Beta"}, ManagerSaid)},
                 {"OpenServiceA", Failed({ServiceFailed[0], "Failed to run service Beta"}, ServiceSaid("Beta"))},
                 {"StartServiceA", Failed({"StartService failed, error code = {e}", "Failed to run service Beta"},
                                          Said("cannot start service Beta"))},
                 {"CloseServiceHandle", Done({"CloseServiceHandle failed, error code = {e}", "Ran service Beta"})}}),
        ProtectCommand(),
        CheckCommand(),
        CheckOutputCommand(),
        ApplyCommand("-a plan", true),
        ApplyCommand("-a", false),
        ConsoleRefusal(),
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
    // A section that cannot be read reads as an empty one: no block of its own.
    faults.emplace("GetPrivateProfileSectionA", Launched);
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

// --- A launch whose program writes its output file itself -------------------

void DirectOutput() {
    fake::SetFile("C:\\qv\\o.txt", "open");
    ConfigureProgram(0, {{"OutputFile", "o.txt"}, {"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
}

// A lookup that failed may have made a piped capture instead: its thread
// ends here, before the next run's double.
int DirectNextWorks() {
    int launched = RestartWorks();
    StopProcess(0);
    EndOutputCapture();
    return launched;
}

SweptOperation DirectOutputLaunch() {
    const std::string notWritten = "Output of process 0 not written to 'C:\\qv\\o.txt', ";
    // Read as its default, OutputMaxBytes rotates, and read as no,
    // OutputDirect is not asked for: either way the output goes through the
    // pipe, whose reading thread and read end stay.
    const FaultOutcome piped{1, {}, "", "", {"own thread 1", "pipe 1 read"}};
    // What the output file is cannot be told: it is not used. What a host
    // file is, when it cannot be told, is where it would be.
    const std::string notCaptured = "Output of process 0 not captured, ";
    std::map<std::string, FaultOutcome> faults = LaunchFaults({
        {"GetPrivateProfileStringA#3", piped},
        {"GetPrivateProfileStringA#6", piped},
        {"GetFileType C:\\qv\\o.txt", {1, {notCaptured + "GetFileType failed, error code = {e}"}}},
        {"GetFileInformationByHandle C:\\qv\\o.txt",
         {1, {notCaptured + "GetFileInformationByHandle failed, error code = {e}"}}},
        {"GetFinalPathNameByHandleA C:\\qv\\o.txt size=1000",
         {1, {notCaptured + "GetFinalPathNameByHandleA failed, error code = {e}"}}},
        {"OpenToIdentify", Launched},
        {"GetFileType", Launched},
        {"GetFileInformationByHandle", Launched},
        {"GetFileIndex", Launched},
        {"GetFinalPathNameByHandleA", Launched},
        {"OpenAppendFile", {1, {notWritten + "OpenAppendFile failed, error code = {e}"}}},
        {"WriteFile", {1, {notWritten + "WriteFile failed, error code = {e}"}}},
        {"OpenInheritedFileAtEnd", {1, {notWritten + "OpenInheritedFileAtEnd failed, error code = {e}"}}},
        {"CloseHandle", CloseFailed},
        {"CreateHandleListAttribute", StartFailed},
        // A call with no result: the double's failure of it keeps the list.
        {"DeleteProcThreadAttributeList", {1, {}, "", "", {"attribute list"}}},
    });
    return {"direct output after a run that ended inside a line", DirectOutput, [] { return StartProcess(0); },
            Launched, faults, "", DirectNextWorks};
}

// --- A launch within bounds: priority, processors, a memory limit -------------

// The thread that hears of limits reached ends here, before the next run's double.
int BoundsNextWorks() {
    int launched = RestartWorks();
    StopProcess(0);
    return launched;
}

SweptOperation BoundedLaunch(const char* name, bool killTree) {
    const Lines heard = {"port", "own thread 1"};
    auto limitLost = [&](const char* call) {
        return FaultOutcome{1, {std::string("Process 0 runs without its memory limit: ") + call + " failed, error code = {e}"}, "", "", heard};
    };
    auto unheard = [](const char* call, Lines left) {
        return FaultOutcome{
            1, {std::string("Process 0 reaching its memory limit is not logged: ") + call + " failed, error code = {e}"}, "", "", left};
    };
    std::map<std::string, FaultOutcome> faults = LaunchFaults({
        {"GetPrivateProfileStringA", {1, {}, "", "", heard}},
        // The digest's four sections, which the bounds and the looks read
        // too: one that does not come is looked up key by key.
        {"GetPrivateProfileSectionA", {1, {}, "", "", heard}},
        {"GetProcessTimes", {1, {}, "", "", heard}},
        {"CreateEventA", {1, {}, "", "", heard}},
        {"WaitForSingleObject", {1, {}, "", "", heard}},
        {"GetOwnAffinityMasks",
         {1, {"Process 0 runs on every processor: GetProcessAffinityMask failed, error code = {e}"}, "", "", heard}},
        {"SetPriorityClass", {1, {"Process 0 runs at normal priority: SetPriorityClass failed, error code = {e}"}, "", "", heard}},
        {"SetProcessAffinityMask",
         {1, {"Process 0 runs on every processor: SetProcessAffinityMask failed, error code = {e}"}, "", "", heard}},
        {"CreateIoCompletionPort", unheard("CreateIoCompletionPort", {})},
        {"CreateThread", unheard("CreateThread", {"port"})},
        {"AssociateJobCompletionPort", unheard("AssociateJobCompletionPort", heard)},
        {"ResumeThread", {0, {"Failed to resume program 'C:\\bin\\p0.exe', error code = {e}"}, "", "", heard}},
        {"CloseHandle", CloseFailed},
    });
    if (killTree) {
        faults.emplace("CreateJobObjectA", FaultOutcome{1, {"Process 0 runs without a job of its own: CreateJobObject failed, error code = {e}"}});
        faults.emplace("SetInformationJobObject#1",
                       FaultOutcome{1, {"Process 0 runs without a job of its own: SetInformationJobObject failed, error code = {e}"}});
        faults.emplace("SetInformationJobObject#2", limitLost("SetInformationJobObject"));
        faults.emplace("AssignProcessToJobObject",
                       FaultOutcome{1, {"Process 0 runs without a job of its own: AssignProcessToJobObject failed, error code = {e}"}, "", "", heard});
    } else {
        faults.emplace("CreateJobObjectA", FaultOutcome{1, {"Process 0 runs without its memory limit: CreateJobObject failed, error code = {e}"}});
        faults.emplace("SetInformationJobObject", FaultOutcome{1, {"Process 0 runs without its memory limit: SetInformationJobObject failed, error code = {e}"}});
        faults.emplace("AssignProcessToJobObject", limitLost("AssignProcessToJobObject"));
    }
    Keys keys = {{"Priority", "AboveNormal"}, {"Processors", "1-2"}, {"MemoryLimit", "256M"}};
    if (killTree) keys.emplace_back("KillTree", "Yes");
    return {name, [keys] { ConfigureProgram(0, keys); }, [] { return StartProcess(0); },
            // The port's own thread writes when it will: its wait failing is
            // in slot_bounds_test.cpp.
            FaultOutcome{1, {}, "", "", heard}, faults, "", BoundsNextWorks,
            {"AppendToFile ", "quorvane-log-", "GetQueuedCompletionStatus "}, EndMemoryLimitMessages};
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
        Launch("visible", [] { ConfigureProgram(0); }, {}),
        Launch("hidden", [] { ConfigureSlot(0, Program(0)); },
               {{"GetThreadDesktop", {1, {"GetThreadDesktop failed, error code = {e}"}}},
                {"GetUserObjectInformationA", {1, {"GetUserObjectInformation failed, error code = {e}"}}}}),
        Launch("visible in a job", [] { ConfigureProgram(0, {{"KillTree", "Yes"}}); },
               {{"CreateJobObjectA", {1, {"Process 0 runs without a job of its own: CreateJobObject failed, error code = {e}"}}},
                {"SetInformationJobObject",
                 {1, {"Process 0 runs without a job of its own: SetInformationJobObject failed, error code = {e}"}}},
                {"AssignProcessToJobObject",
                 {1, {"Process 0 runs without a job of its own: AssignProcessToJobObject failed, error code = {e}"}}},
                {"ResumeThread", {0, {"Failed to resume program 'C:\\bin\\p0.exe', error code = {e}"}}},
                {"CloseHandle", CloseFailed}}),
        Launch("account", [] { ConfigureSlot(0, Program(0), {{"UserName", "alice"}, {"Password", "pw"}}); }, account),
        // An unquoted command line with blanks: each run of words is looked for.
        Launch("searched name with arguments", [] { ConfigureSlot(0, "p0 -n 1", {{"UserInterface", "Y"}}); },
               {{"GetOwnSearchFolders", {1, {"GetOwnSearchFolders failed, error code = {e}"}}},
                {"GetFileAttributesA", Launched},
                {"CreateProcessA", {0, {"Failed to start program 'p0 -n 1', error code = {e}"}}}}),
        // Either section unread leaves the other's variables; the own
        // environment or the value not had leaves the slot empty.
        Launch("hidden with an environment and a protected value",
               [] {
                   ConfigureSlot(0, Program(0));
                   fake::SetIniSection(TestIniPath, "Environment", {"MODE=production"});
                   fake::SetIniSection(TestIniPath, "Process0 Environment", {"API_KEY=" + ProtectedPassword()});
               },
               {{"GetThreadDesktop", {1, {"GetThreadDesktop failed, error code = {e}"}}},
                {"GetUserObjectInformationA", {1, {"GetUserObjectInformation failed, error code = {e}"}}},
                {"GetOwnEnvironment", {0, {"GetEnvironmentStrings failed, error code = {e}"}}},
                {"CryptUnprotectData",
                 {0, {"Environment variable API_KEY of process 0 cannot be unprotected, error code = {e}"}}}}),
        DirectOutputLaunch(),
        BoundedLaunch("visible within bounds", false),
        BoundedLaunch("visible within bounds in a job", true),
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

// The requests of "StopRequest" failing: each is logged, and the stop goes on
// to its wait and termination all the same.
std::map<std::string, FaultOutcome> RequestFaults(std::map<std::string, FaultOutcome> faults) {
    auto logged = [](const char* message) { return FaultOutcome{1, {message}}; };
    faults["SetConsoleCtrlHandler"] = logged("SetConsoleCtrlHandler failed for process 0, error code = {e}");
    faults["FreeConsole#1"] = {1, {}};  // the service holds no console to let go of
    faults["AttachConsole"] = logged("AttachConsole failed for process 0, error code = {e}");
    faults["GenerateConsoleCtrlEvent"] = logged("GenerateConsoleCtrlEvent failed for process 0, error code = {e}");
    faults["FreeConsole#2"] = logged("FreeConsole failed for process 0, error code = {e}");
    faults["PostCloseToProcessWindows"] = logged("Failed to close the windows of process 0, error code = {e}");
    return faults;
}

// The console run's sender (its own calls, which the double runs inside the
// create, included) failing: each is logged, and the stop goes on to its
// wait and termination. A sender whose wait failed is ended.
std::map<std::string, FaultOutcome> SenderFaults(std::map<std::string, FaultOutcome> faults) {
    auto logged = [](const char* message) { return FaultOutcome{1, {message}}; };
    faults["CreateProcessA"] = logged("CreateProcess failed for the Ctrl+C sender of process 0, error code = {e}");
    faults["AttachConsole"] = logged("AttachConsole failed for process 0, error code = {e}");
    faults["SetConsoleCtrlHandler"] = logged("SetConsoleCtrlHandler failed for process 0, error code = {e}");
    faults["GenerateConsoleCtrlEvent"] = logged("GenerateConsoleCtrlEvent failed for process 0, error code = {e}");
    faults["WaitForSingleObject pid=1008 ms=5000"] =
        logged("WaitForSingleObject failed for the Ctrl+C sender of process 0, error code = {e}");
    faults["GetExitCodeProcess#1"] =
        logged("GetExitCodeProcess failed for the Ctrl+C sender of process 0, error code = {e}");
    return faults;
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
        // "PauseEnd" and "StopRequest" at their defaults, from one read
        {"GetPrivateProfileSectionA", emptied},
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
        {"a console program that leaves on Ctrl+C",
         [] {
             Launched0({{"StopRequest", "CtrlC"}});
             fake::LeaveOnCtrlC(fake::Processes().back().pid, 0);
         },
         StopEmpties, emptied, RequestFaults(faults), "", StopEmpties},
        {"a cmd tree in a job, asked by Ctrl+C as a whole",
         [] {
             Launched0({{"StopRequest", "CtrlC"}, {"KillTree", "Yes"}});
             uint32_t cmd = fake::Processes().back().pid;
             fake::LeaveOnCtrlC(cmd, 0);
             fake::LeaveOnCtrlC(fake::SpawnChild(cmd), 0);
         },
         StopEmpties, emptied, RequestFaults(jobFaults), "", StopEmpties},
        {"a console program of the console run, asked by Ctrl+C through its sender",
         [] {
             GiveEachProgramItsConsole(true);
             Launched0({{"StopRequest", "CtrlC"}});
             fake::LeaveOnCtrlC(fake::Processes().back().pid, 0);
         },
         StopEmpties, emptied, SenderFaults(faults), "", StopEmpties},
        {"a windowed program asked by every request",
         [] {
             Launched0({{"StopRequest", "All"}});
             fake::MakeWindowed(fake::Processes().back().pid, 1, 0);
         },
         StopEmpties, emptied, RequestFaults(faults), "", StopEmpties},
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
    for (const char* name : {"GetPrivateProfileStringA", "GetPrivateProfileSectionA", "GetProcessTimes", "WaitForSingleObject"})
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

// What a look reads of a program in a job: a call that fails leaves out what
// it would have told (2: every figure, 1: some), never a handle open.
SweptOperation JobFigures() {
    auto read = [] {
        LockSlot(0);
        const SlotRecord& record = Slot(0);
        ProgramFigures figures{};
        bool done = ReadProgramFigures(record.process.hProcess, record.job, &figures);
        UnlockSlot(0);
        if (!done) return 0;
        return figures.memoryBytes == 15 * 1048576ull && figures.cpuKnown && figures.cpuTime == 10000000 ? 2 : 1;
    };
    const FaultOutcome some{1, {}};
    std::map<std::string, FaultOutcome> faults = {
        {"QueryJobProcessIds", some},  // the program's own figures instead
        {"OpenProcess", some},
        {"GetProcessMemoryInfo", some},
        {"QueryJobCpuTime", some},
        {"CloseHandle", {2, {"CloseHandle failed, error code = {e}"}}},
    };
    return {"a job's figures",
            [] {
                Launched0({{"KillTree", "Yes"}});
                const uint32_t program = fake::Processes().back().pid;
                fake::SetFigures(program, {.pagefileUsage = 10 * 1048576ull, .cpuTime = 10000000});
                fake::SetFigures(fake::SpawnChild(program), {.pagefileUsage = 5 * 1048576ull});
                fake::ClearCalls();
            },
            read, FaultOutcome{2, {}}, faults, "", [read] { return read() == 2 ? 1 : 0; }};
}

class FiguresSweep : public FaultSweep {};
TEST_P(FiguresSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(ProgramFigures, FiguresSweep, ::testing::Values(JobFigures()), SweptName);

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
        {"GetPrivateProfileSectionA", launched},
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
        // The watch's end, given again (the stop sets no pause's event: none waits).
        {"SetEvent#1", {1, {started[0], "SetEvent failed, error code = {e}"}}},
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

// --- The readiness wait of a launch loop -----------------------------------

// Slot 0's program launched with "ReadyWhen" readyWhen, the calls of its
// launch forgotten; event happens 100 ms into the wait. The wait runs on the
// test's own thread, whose timed waits pass at once.
std::function<void()> AwaitedLaunch(const char* readyWhen, std::function<void()> event) {
    return [readyWhen, event] {
        Launched0({{"ReadyWhen", readyWhen}, {"PauseStart", "0"}});
        fake::AtClock(fake::Now() + 100, event);
    };
}

// 1 when the wait saw the program ready; it has to be over either way.
std::function<int()> AwaitReadiness(const char* readyWhen) {
    return [readyWhen] {
        WaitUntilReady(0, ParseReadyWhen(readyWhen), 1000);
        if (ReadSlot(0).state == SlotState::Starting) return -1;
        return ReadSlot(0).readyTime != 0 ? 1 : 0;
    };
}

SweptOperation Awaited(const char* name, const char* readyWhen, std::function<void()> event, FaultOutcome clean,
                       std::map<std::string, FaultOutcome> faults) {
    return {name, AwaitedLaunch(readyWhen, event), AwaitReadiness(readyWhen), clean, faults, "", RestartWorks};
}

std::vector<SweptOperation> ReadinessWaits() {
    const FaultOutcome ready{1, {}};
    const FaultOutcome notReady{0, {"Process 0 not ready after 1000 ms"}};
    const FaultOutcome endedFirst{0, {"Process 0 ended before it was ready"}};
    // A look that fails is no conclusion: the next one, 25 ms later, looks
    // again. A failed wait for the slot's pause or the program only ends one
    // step of the wait early.
    const auto looks = [](FaultOutcome outcome, std::map<std::string, FaultOutcome> faults) {
        faults.emplace("WaitForSingleObject", outcome);
        faults.emplace("GetFileAttributesExA", outcome);
        return faults;
    };
    const auto endedBy = [](int code) { return [code] { fake::EndProcess(fake::Processes().back().pid, code); }; };
    const std::string exitCodeFailed = "GetExitCodeProcess failed, error code = {e}";
    return {
        Awaited("a file written late", "file:ready.flag", [] { fake::SetFile("C:\\qv\\ready.flag", ""); }, ready,
                looks(ready, {})),
        Awaited("a file never written", "file:ready.flag", [] {}, notReady, looks(notReady, {})),
        // The table unread is logged once per wait.
        Awaited("a port listening late", "port:5432", [] { fake::SetListening(5432); }, ready,
                looks(ready, {{"GetExtendedTcpTable", {1, {"GetExtendedTcpTable failed, error code = {e}"}}}})),
        // An end whose exit code cannot be read is no success and no failure
        // yet, logged once per wait: the next look reads it.
        Awaited("a program that exits with 0", "exited", endedBy(0), ready,
                looks(ready, {{"GetExitCodeProcess", {1, {exitCodeFailed}}}})),
        Awaited("a program that ends before its file is written", "file:ready.flag", endedBy(3), endedFirst,
                looks(endedFirst, {{"GetExitCodeProcess", {0, {exitCodeFailed, endedFirst.messages[0]}}}})),
    };
}

class ReadinessSweep : public FaultSweep {};
TEST_P(ReadinessSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(ReadyWait, ReadinessSweep, ::testing::ValuesIn(ReadinessWaits()), SweptName);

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
        // The launch loop's one read of the INI: each slot's "CommandLine"
        // is looked up instead.
        {"ReadWholeFile", ran},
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
        {"GetPrivateProfileSectionA", ran},
        // The stop's one read of the INI: its settings are looked up key by key.
        {"ReadWholeFile", ran},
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
        // The stop's wait for the ended program, its first piece ending when
        // the next report is due, a second after the stop began.
        {"WaitForSingleObject pid=1008 ms=900", {1, {"Failed to end process 0, error code = {e}"}}},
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

// The rows of the writers' mutex: without it the entry is written all the
// same (as without giving the file a look), and a failed release or close of
// it changes nothing for the entry.
std::map<std::string, FaultOutcome> WithMutexFaults(const Lines& withoutMutex,
                                                    std::map<std::string, FaultOutcome> faults) {
    faults.emplace("CreateMutexExA", FaultOutcome{1, withoutMutex});
    faults.emplace("WaitForSingleObject", FaultOutcome{1, withoutMutex});
    faults.emplace("ReleaseMutex", FaultOutcome{1, {"entry"}});
    faults.emplace("CloseHandle", FaultOutcome{1, {"entry"}});
    return faults;
}

SweptOperation LogEntry() {
    SweptOperation entry{"an entry",
                         [] {},
                         [] {
                             WriteLog("entry");
                             return 1;
                         },
                         {1, {"entry"}},
                         // Kept, and written ahead of the next one.
                         WithMutexFaults({"entry"}, {{"AppendToFile", {1, {}}}}),
                         "",
                         nullptr};
    entry.sweptElsewhere = {};
    return entry;
}

// An entry that takes a log of one entry past its limit, with a copy there
// already: it looks at the log and the copies, renames, then appends.
SweptOperation RotatingEntry() {
    const Lines before = {"before", "entry"};
    const auto notRotated = [&before](const char* call, const char* path) {
        Lines messages = before;
        messages.push_back(std::string("Failed to rotate the log, ") + call + " failed for '" + path +
                           "', error code = {e}");
        return FaultOutcome{1, messages};
    };
    SweptOperation entry{"an entry that rotates the log",
                         [] {
                             SetLogRotation(60, 2);
                             WriteLog("before");
                             fake::SetFile("C:\\qv\\quorvane.log.1", "copy");
                             fake::ClearCalls();
                         },
                         [] {
                             WriteLog("entry");
                             return 1;
                         },
                         {1, {"entry"}},
                         // Without the writers' mutex the entry goes to the log past its limit.
                         WithMutexFaults(
                             before,
                             {{"GetFileAttributesExA", notRotated("GetFileAttributesExA", "C:\\qv\\quorvane.log")},
                              // A copy that cannot be looked at counts as there: the next is looked at.
                              {"GetFileAttributesA", {1, {"entry"}}},
                              {"MoveFileExA#1", notRotated("MoveFileExA", "C:\\qv\\quorvane.log.1")},
                              {"MoveFileExA#2", notRotated("MoveFileExA", "C:\\qv\\quorvane.log")},
                              // Rotated, then kept: the fresh log is begun by the next entry.
                              {"AppendToFile", {1, {}}}}),
                         "",
                         nullptr};
    entry.sweptElsewhere = {};
    return entry;
}

class LogSweep : public FaultSweep {};
TEST_P(LogSweep, EachPlatformCallFailingInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(WriteLog, LogSweep, ::testing::Values(LogEntry(), RotatingEntry()), SweptName);

}  // namespace
