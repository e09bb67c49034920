// ServiceMain reports running before it launches anything, so the launches and
// their "PauseStart" waits are no part of the start the manager times. Controls
// arrive on the main thread and may overlap that first launch loop; the slot
// locks keep each slot's work whole, and a stop closes launches first so the
// loop cannot bring up a slot the handler has already stopped.
#include "service/service_runtime.h"

#include "app/paths.h"
#include "log/log.h"
#include "supervisor/process_table.h"

static os::ServiceStatus ServiceStatus;
static os::Handle StatusHandle;
// ServiceMain and the handler can both touch the status while a control
// arrives during the start.
static os::CriticalSection StatusLock;

static void ReportStatus() {
    if (!os::SetServiceStatus(StatusHandle, &ServiceStatus)) {
        uint32_t error = os::GetLastError();
        WriteLogf("SetServiceStatus failed, error code = %d", static_cast<int>(error));
    }
}

int RunAsService() {
    os::InitializeCriticalSection(&StatusLock);
    if (os::_beginthread(CheckProcessThread, 0, nullptr) == -1) {
        uint32_t error = os::GetLastError();
        WriteLogf("_beginthread failed, error code = %d", static_cast<int>(error));
    }
    const os::ServiceTableEntry table[] = {{ConfiguredServiceName, ServiceMain}, {nullptr, nullptr}};
    int connected = os::StartServiceCtrlDispatcherA(table);
    if (!connected) {
        uint32_t error = os::GetLastError();
        WriteLogf("StartServiceCtrlDispatcher failed, error code = %d", static_cast<int>(error));
    }
    // StatusLock is left to the end of the process: the entry routine's thread
    // may still be leaving its launch loop.
    return connected ? 1 : 0;
}

void ServiceMain(uint32_t, char**) {
    os::EnterCriticalSection(&StatusLock);
    ServiceStatus = os::ServiceStatus{};
    ServiceStatus.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_WIN32_SHARE_PROCESS;
    ServiceStatus.dwCurrentState = os::SERVICE_START_PENDING;
    ServiceStatus.dwControlsAccepted =
        os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_PAUSE_CONTINUE | os::SERVICE_ACCEPT_SHUTDOWN;
    StatusHandle = os::RegisterServiceCtrlHandlerA(ConfiguredServiceName, ServiceCtrlHandler);
    if (StatusHandle == nullptr) {
        uint32_t error = os::GetLastError();
        os::LeaveCriticalSection(&StatusLock);
        WriteLogf("RegisterServiceCtrlHandler failed, error code = %d", static_cast<int>(error));
        return;
    }
    ServiceStatus.dwCurrentState = os::SERVICE_RUNNING;
    ServiceStatus.dwCheckPoint = 0;
    ServiceStatus.dwWaitHint = 0;
    ReportStatus();
    os::LeaveCriticalSection(&StatusLock);

    for (int slot = 0; slot < SlotCount && !LaunchesClosed(); ++slot) StartProcess(slot);
}

void ServiceCtrlHandler(uint32_t control) {
    switch (control) {
    case os::SERVICE_CONTROL_STOP:
    case os::SERVICE_CONTROL_SHUTDOWN:
        os::EnterCriticalSection(&StatusLock);
        ServiceStatus.dwCurrentState = os::SERVICE_STOPPED;
        ServiceStatus.dwWin32ExitCode = 0;
        ServiceStatus.dwCheckPoint = 0;
        ServiceStatus.dwWaitHint = 0;
        os::LeaveCriticalSection(&StatusLock);
        CloseLaunches();
        StopAllProcesses();
        break;
    case os::SERVICE_CONTROL_PAUSE:
    case os::SERVICE_CONTROL_CONTINUE:
        os::EnterCriticalSection(&StatusLock);
        ServiceStatus.dwCurrentState =
            control == os::SERVICE_CONTROL_PAUSE ? os::SERVICE_PAUSED : os::SERVICE_RUNNING;
        os::LeaveCriticalSection(&StatusLock);
        break;
    case os::SERVICE_CONTROL_INTERROGATE:
        break;
    default:
        if (control == RestartAllControl)
            RestartAllProcesses();
        else if (control >= FirstRestartControl && control < RestartAllControl)
            RestartProcess(static_cast<int>(control - FirstRestartControl));
        else
            WriteLogf("Unrecognized opcode %d", static_cast<int>(control));
        break;
    }
    os::EnterCriticalSection(&StatusLock);
    ReportStatus();
    os::LeaveCriticalSection(&StatusLock);
}

os::ServiceStatus CurrentServiceStatus() { return ServiceStatus; }
