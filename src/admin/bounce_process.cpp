#include "admin/admin.h"
#include "log/log.h"
#include "service/restart_controls.h"

// The slot is checked after the opening, so a bad slot for a missing service
// reports the failure to open.
int BounceProcess(const char* serviceName, int slot) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    int sent = 0;
    uint32_t control = RestartControlOf(slot);
    if (control == 0) {
        WriteLogf("Invalid argument to BounceProcess: %d", slot);
    } else {
        os::ServiceStatus status{};
        sent = os::ControlService(service, control, &status) != 0;
        if (!sent) {
            uint32_t error = os::GetLastError();
            WriteLogf("ControlService failed, error code = %d", static_cast<int>(error));
        }
    }
    CloseManagerAndService(manager, service);
    return sent;
}
