#include <cstdio>

#include "admin/admin.h"
#include "log/console_failure.h"
#include "admin/service_properties.h"
#include "config/config.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "paths/paths.h"

// Who may do what with the service: SYSTEM and Administrators everything;
// authenticated users query its status and configuration (and interrogate
// it, which only asks for the status), and nobody else anything. The
// platform's default would let interactive users send user-defined controls,
// that is restart the programs of a service that runs as LocalSystem.
static const char* const ServiceSecurity =
    "D:(A;;0xf01ff;;;SY)(A;;0xf01ff;;;BA)(A;;0x2008d;;;AU)";

// Logs a failure and leaves its error in *error.
static int SecureService(os::Handle service, uint32_t* error) {
    os::Handle descriptor = nullptr;
    if (!os::ConvertStringSecurityDescriptorToSecurityDescriptorA(ServiceSecurity, os::SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
        *error = os::GetLastError();
        WriteLogf("ConvertStringSecurityDescriptorToSecurityDescriptor failed, error code = %d",
                  static_cast<int>(*error));
        return 0;
    }
    int secured = os::SetServiceObjectSecurity(service, os::DACL_SECURITY_INFORMATION, descriptor) != 0;
    if (!secured) {
        *error = os::GetLastError();
        WriteLogf("SetServiceObjectSecurity failed, error code = %d", static_cast<int>(*error));
    }
    os::LocalFree(descriptor);
    return secured;
}

// The image path carries no arguments, so the manager starts the executable
// in its run-as-the-service role. No account: it runs as LocalSystem. A
// service whose security could not be set does not stay installed: left with
// the default, it could be steered by any signed-in user. A property that
// could not be set leaves it installed, and "-i" reports the failure.
int InstallService(const char* imagePath, const char* serviceName) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        SayManagerFailure(error);
        return 0;
    }
    char quoted[TextRoom + 2];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", imagePath);
    ServiceProperties properties;
    ReadServiceProperties(serviceName, &properties);
    os::Handle service = os::CreateServiceA(
        manager, serviceName, properties.displayName, os::SERVICE_ALL_ACCESS,
        os::SERVICE_WIN32_OWN_PROCESS | os::SERVICE_INTERACTIVE_PROCESS, properties.startType,
        os::SERVICE_ERROR_NORMAL, quoted, nullptr, nullptr,
        properties.hasDependencies ? properties.dependencies : nullptr, nullptr, nullptr);
    int installed = 0;
    const std::string name = serviceName;
    if (service == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("Failed to create service %s, error code = %d", serviceName, static_cast<int>(error));
        SayFailure("cannot create service " + name, error);
        if (error == os::ERROR_SERVICE_EXISTS) SayDefaultServiceName(serviceName, false);
    } else {
        uint32_t error = 0;
        installed = SecureService(service, &error);
        if (installed) {
            WriteLogf("Service %s installed", serviceName);
        } else if (os::DeleteService(service)) {
            WriteLogf("Service %s removed again: its security could not be set", serviceName);
            SayFailure("cannot set the security of service " + name + ", so it was removed again", error);
        } else {
            uint32_t deleteError = os::GetLastError();
            WriteLogf("Failed to delete service %s", serviceName);
            SayFailure("cannot set the security of service " + name, error);
            SayFailure("cannot delete service " + name + " again either: remove it with -u", deleteError);
        }
        bool secured = installed != 0;
        if (secured && !SetCreatedServiceProperties(service, serviceName, properties)) installed = 0;
        // Without its recovery the service stays installed, and "-i" reports the failure.
        if (secured && GetConfigFlag("Settings", "RecoverService") && !SetServiceRecovery(service, serviceName))
            installed = 0;
        CloseServiceHandleLogged(service);
    }
    CloseServiceHandleLogged(manager);
    return installed;
}
