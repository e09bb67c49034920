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
// program is for a short-lived child process to send.
#include <string>

#include "admin/console_failure.h"
#include "config/ini_text.h"
#include "log/log.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "supervisor/control_worker.h"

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

std::string WithoutQuotes(const std::string& path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return path.substr(1, path.size() - 2);
    return path;
}

// The programs must not be supervised twice: 0, said and logged, while the
// installed service of this INI runs this very executable, or when that
// cannot be told.
int MayRunInConsole() {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        SayManagerFailure(error);
        return 0;
    }
    os::Handle service =
        os::OpenServiceA(manager, ConfiguredServiceName, os::SERVICE_QUERY_CONFIG | os::SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        uint32_t error = os::GetLastError();
        os::CloseServiceHandle(manager);
        if (error == os::ERROR_SERVICE_DOES_NOT_EXIST) return 1;
        WriteLogf("OpenService failed, error code = %d", static_cast<int>(error));
        SayFailure(std::string("cannot open service ") + ConfiguredServiceName, error);
        return 0;
    }
    char imagePath[TextRoom + 2];
    os::ServiceStatus status{};
    int told = os::QueryServiceConfigA(service, imagePath, sizeof imagePath) &&
               os::QueryServiceStatus(service, &status);
    uint32_t error = told ? 0 : os::GetLastError();
    os::CloseServiceHandle(service);
    os::CloseServiceHandle(manager);
    if (!told) {
        WriteLogf("Cannot tell whether service %s runs, error code = %d", ConfiguredServiceName,
                  static_cast<int>(error));
        SayFailure(std::string("cannot tell whether service ") + ConfiguredServiceName + " runs", error);
        return 0;
    }
    if (status.dwCurrentState == os::SERVICE_STOPPED || !SameIniName(WithoutQuotes(imagePath), ModulePath))
        return 1;
    WriteLogf("Service %s runs this executable: not run in the console", ConfiguredServiceName);
    SayProblem(std::string("service ") + ConfiguredServiceName +
               " runs this executable; stop it before running it in the console");
    return 0;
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
    EndControlWorker();
    EndExitWatch();
    os::SetConsoleCtrlHandler(ConsoleControl, 0);
    os::CloseHandle(StoppedEvent);
    return 1;
}
