#include <cstdio>

#include "admin/admin.h"
#include "app/paths.h"
#include "log/log.h"

// The image path carries no arguments, so the manager starts the executable
// in its run-as-the-service role. No account: it runs as LocalSystem.
int InstallService(const char* imagePath, const char* serviceName) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    char quoted[TextRoom + 2];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", imagePath);
    os::Handle service = os::CreateServiceA(
        manager, serviceName, serviceName, os::SERVICE_ALL_ACCESS,
        os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_INTERACTIVE_PROCESS, os::SERVICE_AUTO_START,
        os::SERVICE_ERROR_NORMAL, quoted, nullptr, nullptr, nullptr, nullptr, nullptr);
    int created = service != nullptr;
    if (created) {
        WriteLogf("Service %s installed", serviceName);
        os::CloseServiceHandle(service);
    } else {
        uint32_t error = os::GetLastError();
        WriteLogf("Failed to create service %s, error code = %d", serviceName, static_cast<int>(error));
    }
    os::CloseServiceHandle(manager);
    return created;
}
