#include "app/program_entry.h"

#include <cstdio>
#include <string>

#include "admin/admin.h"
#include "app/command_line.h"
#include "app/long_path.h"
#include "config/config.h"
#include "log/log.h"
#include "log/log_rotation.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "supervisor/supervisor.h"

// Once per run: the service takes a new setting at its next start.
static void ReadLogRotation() {
    // A limit of 0 passes a keep count of 0 as well, and LogKeep is then not even looked up.
    uint64_t limit = LogLimit(GetConfigInteger("Settings", "LogMaxBytes"));
    SetLogRotation(limit, limit > 0 ? LogKeep(GetConfigInteger("Settings", "LogKeep")) : 0);
}

static int CarryOut(const Command& command) {
    switch (command.action) {
    case Action::RemoveService:
        return RemoveService(ConfiguredServiceName);
    case Action::InstallService:
        return InstallService(ModulePath, ConfiguredServiceName);
    case Action::ChangeService:
        return ChangeService(ConfiguredServiceName);
    case Action::RestartService:
        return RestartService(ConfiguredServiceName);
    case Action::BounceProcess: {
        if (command.name != nullptr) {
            RefuseSlotText(command.name);
            WriteLogf("Failed to bounce process \"%s\"", command.name);
            return 0;
        }
        int bounced = BounceProcess(ConfiguredServiceName, command.slot);
        WriteLogf(bounced ? "Bounced process %d" : "Failed to bounce process %d", command.slot);
        return bounced;
    }
    case Action::ApplyEdits:
        return ApplyEdits(ConfiguredServiceName, command.name);
    case Action::KillService: {
        int killed = KillService(command.name);
        WriteLogf(killed ? "Killed service %s" : "Failed to kill service %s", command.name);
        return killed;
    }
    case Action::RunService: {
        int ran = RunService(command.name, static_cast<uint32_t>(command.argumentCount),
                             command.arguments);
        WriteLogf(ran ? "Ran service %s" : "Failed to run service %s", command.name);
        return ran;
    }
    case Action::ProtectPassword:
        return ProtectPassword();
    case Action::CheckConfiguration:
        return CheckConfiguration(command.name);
    case Action::RunInConsole:
        return RunInConsole();
    case Action::SetUpFromPackage:
        return SetUpFromPackage(command.argumentCount, command.arguments);
    case Action::StopForPackage:
        return StopForPackage(command.name);
    case Action::ShowHelp:
        return ShowHelp();
    case Action::ShowVersion:
        return ShowVersion();
    case Action::SendCtrlC:  // carried out before anything else: see ProgramMain
        return 0;
    case Action::ShowStatus:  // its exit status is its own: see ProgramMain
    case Action::RunAsService:
        break;
    }
    int ran = RunAsService();
    if (!ran && ConnectionError() == os::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) ExplainServiceRun();
    return ran;
}

int ProgramMain(int argc, const char* const* argv) {
    Command command = DecodeCommandLine(argc, argv);
    // The console run's child: nothing but its one errand, not even the log,
    // and its exit code is all it tells.
    if (command.action == Action::SendCtrlC) return static_cast<int>(RunCtrlCSender(command.name));
    CreateLogLock();
    char modulePath[TextRoom] = "";
    uint32_t length = os::GetModuleFileNameA(nullptr, modulePath, TextRoom);
    modulePath[length < TextRoom ? length : TextRoom - 1] = '\0';
    if (!DerivePaths(modulePath)) {
        std::string message = std::string("Invalid module file name: ") + modulePath + "\r\n";
        os::WriteStandardOutput(message.data(), message.size());
        ReleaseLogLock();
        return 1;
    }
    bool quiet = IsQuietAction(command.action);
    if (PathTooLong()) {
        int status = RefuseLongPath(quiet, command.action == Action::RunAsService);
        FinishLog();
        ReleaseLogLock();
        return status;
    }
    if (command.action == Action::RunInConsole) CopyLogToStandardOutput();
    // "-s" reads every slot's settings: the one read of the INI it makes
    // gives the service's name too.
    ConfigSnapshot settings{};
    uint32_t readError = 0;
    if (command.action == Action::ShowStatus) ReadConfigSnapshot(&settings, &readError);
    SnapshotText(settings, "Settings", "ServiceName", ConfiguredServiceName);
    if (!quiet) {
        ReadLogRotation();
        const char* startup[] = {ModulePath, IniPath, LogPath, ConfiguredServiceName};
        WriteLogEntries(startup, 4);
    }

    CreateSlotLocks();
    int status = command.action == Action::ShowStatus ? ShowStatus(ConfiguredServiceName, command.name, &settings)
                                                      : (CarryOut(command) ? 0 : 1);
    FinishLog();
    ReleaseLogLock();
    return status;
}
