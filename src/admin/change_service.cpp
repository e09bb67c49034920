// "-c": the installed service takes the properties that [Settings] gives it
// now, running or not, without being removed and installed again (which a
// running service refuses with 1072).
#include "admin/admin.h"
#include "admin/service_properties.h"

int ChangeService(const char* serviceName) {
    ServiceProperties properties;
    ReadServiceProperties(serviceName, &properties);
    os::Handle manager = nullptr;
    os::Handle service = nullptr;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    int changed = ChangeServiceProperties(service, serviceName, properties);
    CloseManagerAndService(manager, service);
    return changed;
}
