#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"

// Asks for the deletion only: a running service and its programs go on until
// the service stops.
int RemoveService(const char* serviceName) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    int deleted = os::DeleteService(service) != 0;
    if (deleted) {
        WriteLogf("Service %s removed", serviceName);
    } else {
        uint32_t error = os::GetLastError();
        WriteLogf("Failed to delete service %s", serviceName);
        SayFailure(std::string("cannot delete service ") + serviceName, error);
    }
    CloseManagerAndService(manager, service);
    return deleted;
}
