#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"

// Does not wait for the running state.
int RunService(const char* serviceName, uint32_t argc, const char* const* argv) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    int started = StartOpenedService(service, serviceName, argc, argv, 0);
    CloseManagerAndService(manager, service);
    return started;
}

int StartOpenedService(os::Handle service, const char* serviceName, uint32_t argc, const char* const* argv,
                       uint32_t retryMilliseconds) {
    for (uint32_t waited = 0;; waited += StopPollMilliseconds) {
        if (os::StartServiceA(service, argc, argc > 0 ? argv : nullptr)) return 1;
        uint32_t error = os::GetLastError();
        // Only "already running" is tried again, until the sleeps add up to retryMilliseconds;
        // with 0 the first failure of any kind is final.
        if (error != os::ERROR_SERVICE_ALREADY_RUNNING || waited >= retryMilliseconds) {
            WriteLogf("StartService failed, error code = %d", static_cast<int>(error));
            SayFailure(std::string("cannot start service ") + serviceName, error);
            return 0;
        }
        os::Sleep(StopPollMilliseconds);
    }
}
