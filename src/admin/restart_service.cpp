#include "admin/admin.h"
#include "log/log.h"

// 1 once SERVICE_STOPPED is seen, 0 when the bound runs out.
static int WaitForStopped(os::Handle service) {
    for (uint32_t waited = 0;; waited += StopPollMilliseconds) {
        os::ServiceStatus status{};
        if (os::QueryServiceStatus(service, &status) && status.dwCurrentState == os::SERVICE_STOPPED)
            return 1;
        if (waited >= StopWaitMilliseconds) return 0;
        os::Sleep(StopPollMilliseconds);
    }
}

// Starting at once after the stop request fails whenever the stop takes longer
// than the manager waits for the control, and leaves the service stopped; so
// the stop is waited for, whatever the request returned (its reply can be
// lost, or the service was not running at all).
int RestartService(const char* serviceName) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    StopOpenedService(service);
    int started = 0;
    if (WaitForStopped(service))
        started = StartOpenedService(service, 0, nullptr, StartRetryMilliseconds);
    else
        WriteLogf("Timed out waiting for service %s to stop", serviceName);
    CloseManagerAndService(manager, service);
    return started;
}
