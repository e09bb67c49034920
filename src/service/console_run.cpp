// "-f": the supervision the service runs, in the console and without the
// Service Control Manager, to see why a configuration's programs die. The
// first launch loop, the monitor or the watch, the captures and the stop are
// the service's own; the console's Ctrl+C or Ctrl+Break takes the place of
// the manager's stop. Every log entry is copied to standard output.
//
// It writes no status file and no MetricsFile (the publisher is never
// started): those describe the service, which a monitor reads. Each program
// gets a console of its own, so that the operator's Ctrl+C reaches this run
// alone, and this run never gives up its console: a Ctrl+C request to a
// program is sent by a short-lived child process (ctrl_c_sender.cpp).
#include <string>
#include <vector>

#include "log/console_failure.h"
#include "config/host_files.h"
#include "config/ini_text.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "supervisor/looks/looks.h"
#include "supervisor/stop/control_worker.h"

namespace {

os::Handle StoppedEvent;

void ReportConsoleStop(uint32_t, uint32_t, bool done) {
    if (done) os::SetEvent(StoppedEvent);
}

// On a thread the platform makes for the event. Closing the console, a logoff
// or a shutdown keep the platform's handling, which ends the process and,
// with it, the programs' jobs.
int ConsoleControl(uint32_t controlType) {
    if (controlType != os::CTRL_C_EVENT && controlType != os::CTRL_BREAK_EVENT) return 0;
    uint32_t estimate = 0;
    if (PrepareStop(&estimate)) {
        WriteLogf("Stopping: %s at the console", controlType == os::CTRL_C_EVENT ? "Ctrl+C" : "Ctrl+Break");
        RequestStop();
    }
    return 1;
}

// Whether a service's image path runs this executable: its program, in
// quotes, or unquoted up to any blank or the end (each of which Windows may
// take for the program's end), names ModulePath as Windows resolves paths.
bool RunsThisExecutable(const std::string& imagePath) {
    std::string folder = FolderOf(ModulePath), own = FoldedPath(folder, ModulePath);
    if (!imagePath.empty() && imagePath.front() == '"') {
        size_t end = imagePath.find('"', 1);
        return end != std::string::npos && FoldedPath(folder, imagePath.substr(1, end - 1)) == own;
    }
    for (size_t end = imagePath.find(' '); ; end = imagePath.find(' ', end + 1)) {
        if (FoldedPath(folder, imagePath.substr(0, end)) == own) return true;
        if (end == std::string::npos) return false;
    }
}

// A running service that this account may not look at: Windows keeps a few
// of its own from all but themselves, and refusing the run for those would
// refuse it on every machine. One created by "-i" lets every account read its
// configuration, so it is seen; the service of "ServiceName" is never passed
// over.
bool PassedOver(const std::string& name, uint32_t error) {
    if (error != os::ERROR_ACCESS_DENIED || SameIniName(name, ConfiguredServiceName)) return false;
    WriteLogf("Service %s passed over: its image path cannot be read, error code = %d", name.c_str(),
              static_cast<int>(error));
    return true;
}

// The programs must not be supervised twice: 0, said and logged, while a
// running service's image path is this executable (whatever its name, and
// whatever "ServiceName" says now), or when that cannot be told for the
// service of "ServiceName" or for one this account may look at.
int MayRunInConsole() {
    os::Handle manager =
        os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT | os::SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        SayManagerFailure(error);
        return 0;
    }
    std::vector<std::string> running;
    if (!os::EnumServicesStatusExA(manager, os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_WIN32_SHARE_PROCESS,
                                   os::SERVICE_ACTIVE, &running)) {
        uint32_t error = os::GetLastError();
        CloseServiceHandleLogged(manager);
        WriteLogf("Cannot tell which services run, error code = %d", static_cast<int>(error));
        SayFailure("cannot tell which services run", error);
        return 0;
    }
    // Room for an image path with long arguments after this executable.
    char imagePath[8192];
    for (const std::string& name : running) {
        os::Handle service = os::OpenServiceA(manager, name.c_str(), os::SERVICE_QUERY_CONFIG);
        if (service == nullptr) {
            uint32_t error = os::GetLastError();
            if (error == os::ERROR_SERVICE_DOES_NOT_EXIST) continue;  // removed since it was listed
            if (PassedOver(name, error)) continue;
            CloseServiceHandleLogged(manager);
            WriteLogf("OpenService failed, error code = %d", static_cast<int>(error));
            SayFailure("cannot open service " + name, error);
            return 0;
        }
        int told = os::QueryServiceConfigA(service, imagePath, sizeof imagePath);
        uint32_t error = told ? 0 : os::GetLastError();
        CloseServiceHandleLogged(service);
        if (!told && PassedOver(name, error)) continue;
        if (!told) {
            CloseServiceHandleLogged(manager);
            WriteLogf("Cannot tell whether service %s runs this executable, error code = %d", name.c_str(),
                      static_cast<int>(error));
            SayFailure("cannot tell whether service " + name + " runs this executable", error);
            return 0;
        }
        if (RunsThisExecutable(imagePath)) {
            CloseServiceHandleLogged(manager);
            WriteLogf("Service %s runs this executable: not run in the console", name.c_str());
            SayProblem("service " + name + " runs this executable; stop it before running it in the console");
            return 0;
        }
    }
    CloseServiceHandleLogged(manager);
    return 1;
}

}  // namespace

int RunInConsole() {
    if (!MayRunInConsole()) return 0;
    StoppedEvent = os::CreateEventA(1, 0);
    if (StoppedEvent == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
        SayFailure("cannot run in the console", error);
        return 0;
    }
    if (!os::SetConsoleCtrlHandler(ConsoleControl, 1)) {
        uint32_t error = os::GetLastError();
        WriteLogf("SetConsoleCtrlHandler failed, error code = %d", static_cast<int>(error));
        SayFailure("cannot take Ctrl+C at the console", error);
        os::CloseHandle(StoppedEvent);
        return 0;
    }
    GiveEachProgramItsConsole(true);
    StartSupervision(ReportConsoleStop);
    StartControlWorker();
    WriteLog("Running in the console: Ctrl+C or Ctrl+Break stops");
    StartAllProcesses();
    os::WaitForSingleObject(StoppedEvent, os::INFINITE);
    EndLooks();
    EndControlWorker();
    EndExitWatch();
    os::SetConsoleCtrlHandler(ConsoleControl, 0);
    os::CloseHandle(StoppedEvent);
    return 1;
}
