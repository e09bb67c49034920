#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"
#include "log/logged_close.h"

int OpenManagerAndService(const char* serviceName, os::Handle* manager, os::Handle* service) {
    *service = nullptr;
    *manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_ALL_ACCESS);
    if (*manager == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenSCManager failed, error code = %d", static_cast<int>(error));
        SayManagerFailure(error);
        return 0;
    }
    *service = os::OpenServiceA(*manager, serviceName, os::SERVICE_ALL_ACCESS);
    if (*service == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("OpenService failed, error code = %d", static_cast<int>(error));
        SayFailure(std::string("cannot open service ") + serviceName, error);
        if (error == os::ERROR_SERVICE_DOES_NOT_EXIST) SayDefaultServiceName(serviceName, false);
        CloseServiceHandleLogged(*manager);
        *manager = nullptr;
        return 0;
    }
    return 1;
}

void CloseManagerAndService(os::Handle manager, os::Handle service) {
    CloseServiceHandleLogged(service);
    CloseServiceHandleLogged(manager);
}
