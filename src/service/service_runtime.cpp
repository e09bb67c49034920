// ServiceMain reports running before it launches anything, so the launches and
// their "PauseStart" waits are no part of the start the manager times.
//
// The control handler answers at once: it records the control, hands stops
// and restart requests to the control worker, and reports. A stop is answered
// as pending and the worker reports its progress until the last program is
// gone; a restart is waited for up to RestartAnswerMilliseconds, so that a
// client sees it done in all but the longest cases and never a timeout.
#include "service/service_runtime.h"

#include "log/log.h"
#include "paths/paths.h"
#include "config/restart_controls.h"
#include "supervisor/looks/looks.h"
#include "supervisor/stop/control_worker.h"

static os::ServiceStatus ServiceStatus;
static os::Handle StatusHandle;
// ServiceMain, the handler and the worker all touch the status.
static os::CriticalSection StatusLock;
static uint32_t FailedConnection;

// Until the stopped report gets through, the manager waits for the service
// to stop, and the dispatcher does not return: that one report is retried.
constexpr int StoppedReportTries = 10;
constexpr uint32_t StoppedReportRetryMilliseconds = 100;
// The wait hint of a stop's first report, until the estimate follows it.
constexpr uint32_t EstimateWaitHintMilliseconds = 1000;

// The caller holds StatusLock.
static bool ReportStatus() {
    if (os::SetServiceStatus(StatusHandle, &ServiceStatus)) return true;
    uint32_t error = os::GetLastError();
    WriteLogf("SetServiceStatus failed, error code = %d", static_cast<int>(error));
    return false;
}

// The caller holds StatusLock.
static bool Stopping() {
    uint32_t state = ServiceStatus.dwCurrentState;
    return state == os::SERVICE_STOP_PENDING || state == os::SERVICE_STOPPED;
}

static void ReportStop(uint32_t checkpoint, uint32_t waitHint, bool done) {
    os::EnterCriticalSection(&StatusLock);
    ServiceStatus.dwCurrentState = done ? os::SERVICE_STOPPED : os::SERVICE_STOP_PENDING;
    ServiceStatus.dwWin32ExitCode = done ? UnendedProgramError() : 0;
    ServiceStatus.dwCheckPoint = checkpoint;
    ServiceStatus.dwWaitHint = waitHint;
    for (int tries = 1; !ReportStatus() && done && tries < StoppedReportTries; ++tries)
        os::Sleep(StoppedReportRetryMilliseconds);
    os::LeaveCriticalSection(&StatusLock);
}

void StartSupervision(StopProgress progress) {
    // Entries may come far apart in the service: what the log could not take
    // is not left to wait for the next one.
    RetryLogInBackground();
    if (os::_beginthread(CheckProcessThread, 0, nullptr) == -1) {
        uint32_t error = os::GetLastError();
        WriteLogf("_beginthread failed, error code = %d", static_cast<int>(error));
    }
    StartExitWatch();
    StartLooks();
    PrepareControlQueue(progress);
}

int RunAsService() {
    os::InitializeCriticalSection(&StatusLock);
    StartSupervision(ReportStop);
    const os::ServiceTableEntry table[] = {{ConfiguredServiceName, ServiceMain}, {nullptr, nullptr}};
    int connected = os::StartServiceCtrlDispatcherA(table);
    FailedConnection = 0;
    if (!connected) {
        FailedConnection = os::GetLastError();
        WriteLogf("StartServiceCtrlDispatcher failed, error code = %d", static_cast<int>(FailedConnection));
    }
    EndLooks();
    EndControlWorker();
    // The watch may still change records, which the publisher reports.
    EndExitWatch();
    EndStatusPublisher();
    // StatusLock is left to the end of the process: the entry routine's thread
    // may still be leaving its launch loop.
    return connected ? 1 : 0;
}

void ServiceMain(uint32_t, char**) {
    os::EnterCriticalSection(&StatusLock);
    ServiceStatus = os::ServiceStatus{};
    ServiceStatus.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_WIN32_SHARE_PROCESS;
    ServiceStatus.dwCurrentState = os::SERVICE_START_PENDING;
    ServiceStatus.dwControlsAccepted = os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_PAUSE_CONTINUE |
                                       os::SERVICE_ACCEPT_SHUTDOWN | os::SERVICE_ACCEPT_PRESHUTDOWN;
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

    // After the running report, so that the service's start does not wait
    // for them; controls that come first are carried out where they arrive.
    StartStatusPublisher();
    StartControlWorker();
    StartAllProcesses();
}

void ServiceCtrlHandler(uint32_t control) {
    switch (control) {
    case os::SERVICE_CONTROL_STOP:
    case os::SERVICE_CONTROL_SHUTDOWN:
    case os::SERVICE_CONTROL_PRESHUTDOWN: {
        // Nothing to stop and nothing under way: over before the handler
        // returns, its stopped report the only one, as for a service that
        // has nothing to stop.
        if (StopAtOnce()) return;
        // The pending report goes out before the worker can report anything,
        // and before the estimate, which reads every occupied slot's settings:
        // Wine's manager ends the process of a service that is sent a control
        // while a stop it passed on is not yet seen pending.
        os::EnterCriticalSection(&StatusLock);
        if (!Stopping()) {
            ServiceStatus.dwCurrentState = os::SERVICE_STOP_PENDING;
            ServiceStatus.dwWin32ExitCode = 0;
            ServiceStatus.dwCheckPoint = 0;
            ServiceStatus.dwWaitHint = EstimateWaitHintMilliseconds;
            // With no program to stop, the estimate is made at once: its
            // report is the first, one round trip to the manager fewer.
            if (AnySlotOccupied()) ReportStatus();
        }
        uint32_t estimate = 0;
        bool first = PrepareStop(&estimate);
        if (first) {
            ServiceStatus.dwCheckPoint = 1;
            ServiceStatus.dwWaitHint = estimate;
        }
        ReportStatus();
        os::LeaveCriticalSection(&StatusLock);
        if (first) RequestStop();
        return;
    }
    case os::SERVICE_CONTROL_PAUSE:
    case os::SERVICE_CONTROL_CONTINUE:
        os::EnterCriticalSection(&StatusLock);
        if (!Stopping())
            ServiceStatus.dwCurrentState =
                control == os::SERVICE_CONTROL_PAUSE ? os::SERVICE_PAUSED : os::SERVICE_RUNNING;
        os::LeaveCriticalSection(&StatusLock);
        break;
    case os::SERVICE_CONTROL_INTERROGATE:
        break;
    default: {
        int slot = SlotOfRestartControl(control);
        if (slot >= 0)
            RequestRestart(slot == EverySlot ? AllSlots : slot, RestartAnswerMilliseconds);
        else
            WriteLogf("Unrecognized opcode %d", static_cast<int>(control));
        break;
    }
    }
    // Nothing may follow the stopped report, which the worker can have made
    // while this control waited.
    os::EnterCriticalSection(&StatusLock);
    if (ServiceStatus.dwCurrentState != os::SERVICE_STOPPED) ReportStatus();
    os::LeaveCriticalSection(&StatusLock);
}

// For the native tests only, which declare it in their support header.
uint32_t ConnectionError() { return FailedConnection; }

os::ServiceStatus CurrentServiceStatus() {
    os::EnterCriticalSection(&StatusLock);
    os::ServiceStatus status = ServiceStatus;
    os::LeaveCriticalSection(&StatusLock);
    return status;
}
