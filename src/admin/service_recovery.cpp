// "RecoverService": Windows starts the service again when its process dies,
// so that a crash of the host costs its programs seconds, not the rest of the
// day. Slots with "KillTree" leave nothing behind for that start to meet.
#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"

// Three restarts, five seconds apart; a day without a failure starts the
// count again.
constexpr uint32_t RestartDelayMilliseconds = 5000;
constexpr uint32_t FailureResetSeconds = 86400;

int SetServiceRecovery(os::Handle service, const char* serviceName) {
    os::ScAction restarts[3];
    for (os::ScAction& action : restarts) action = os::ScAction{os::SC_ACTION_RESTART, RestartDelayMilliseconds};
    os::ServiceFailureActions actions{FailureResetSeconds, nullptr, nullptr, 3, restarts};
    if (os::ChangeServiceConfig2A(service, os::SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) return 1;
    uint32_t error = os::GetLastError();
    WriteLogf("Failed to set the failure actions of service %s, error code = %d", serviceName,
              static_cast<int>(error));
    SayFailure(std::string("service ") + serviceName + " is installed, but its failure actions cannot be set", error);
    return 0;
}
