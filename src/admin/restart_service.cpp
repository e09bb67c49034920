#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"

void SayNotStopped(const char* serviceName, int asked, uint32_t stopError) {
    WriteLogf("Timed out waiting for service %s to stop", serviceName);
    std::string what = std::string("service ") + serviceName + " did not stop within " +
                       std::to_string(StopWaitMilliseconds / 1000) + " seconds";
    if (asked)
        SayProblem(what);
    else
        SayFailure(what + ", its stop request failed", stopError);
}

int WaitForStopped(os::Handle service) {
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
    // A failed stop request is said only when the service did not stop: on a
    // stopped service it fails as it should (1062), and its reply can be lost.
    uint32_t stopError = 0;
    int asked = StopOpenedService(service, &stopError);
    int started = 0;
    if (WaitForStopped(service)) {
        started = StartOpenedService(service, serviceName, 0, nullptr, StartRetryMilliseconds);
    } else {
        SayNotStopped(serviceName, asked, stopError);
    }
    CloseManagerAndService(manager, service);
    return started;
}
