#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"

// Sends the stop request; does not wait for the stopped state.
int KillService(const char* serviceName) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    uint32_t error = 0;
    int stopped = StopOpenedService(service, &error);
    if (!stopped) SayFailure(std::string("cannot stop service ") + serviceName, error);
    CloseManagerAndService(manager, service);
    return stopped;
}

// Sets *error only on failure, and logs without writing to the console, since RestartService says
// nothing of a failed request once the service is stopped.
int StopOpenedService(os::Handle service, uint32_t* error) {
    os::ServiceStatus status{};
    if (os::ControlService(service, os::SERVICE_CONTROL_STOP, &status)) return 1;
    *error = os::GetLastError();
    WriteLogf("ControlService failed, error code = %d", static_cast<int>(*error));
    return 0;
}
