// A service that must not run still has to tell the manager so, or the
// manager waits for its start until it gives up: it registers, reports
// itself stopped with the reason as its exit code, and launches nothing.
#include <cstring>

#include "config/known_keys.h"
#include "log/log.h"
#include "paths/paths.h"
#include "service/service_runtime.h"

static uint32_t RefusalError;

// Nothing runs, so there is nothing for a control to do.
static void RefusedHandler(uint32_t) {}

static void RefusedMain(uint32_t, char**) {
    os::Handle handle = os::RegisterServiceCtrlHandlerA(ConfiguredServiceName, RefusedHandler);
    if (handle == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("RegisterServiceCtrlHandler failed, error code = %d", static_cast<int>(error));
        return;
    }
    os::ServiceStatus status{};
    status.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_WIN32_SHARE_PROCESS;
    status.dwCurrentState = os::SERVICE_STOPPED;
    status.dwWin32ExitCode = RefusalError;
    if (!os::SetServiceStatus(handle, &status)) {
        uint32_t error = os::GetLastError();
        WriteLogf("SetServiceStatus failed, error code = %d", static_cast<int>(error));
    }
}

void RefuseServiceStart(uint32_t error) {
    RefusalError = error;
    // The name of an own-process service is not checked; without its INI the
    // configured one is unknown, so the default stands in.
    if (ConfiguredServiceName[0] == '\0')
        std::strcpy(ConfiguredServiceName, ConfigKey("ServiceName").Row().defaultValue);
    const os::ServiceTableEntry table[] = {{ConfiguredServiceName, RefusedMain}, {nullptr, nullptr}};
    if (!os::StartServiceCtrlDispatcherA(table)) {
        uint32_t failure = os::GetLastError();
        WriteLogf("StartServiceCtrlDispatcher failed, error code = %d", static_cast<int>(failure));
    }
}
