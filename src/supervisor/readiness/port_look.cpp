#include "supervisor/readiness/port_look.h"

#include <vector>

#include "log/log.h"
#include "platform/platform.h"

bool PortListens(uint32_t port, bool* failed) {
    std::vector<uint16_t> ports;
    for (bool ipv6 : {false, true}) {
        uint32_t error = os::GetExtendedTcpTable(ipv6, &ports);
        if (error != 0) {
            if (!*failed) WriteLogf("GetExtendedTcpTable failed, error code = %d", static_cast<int>(error));
            *failed = true;
            continue;
        }
        for (uint16_t listening : ports)
            if (listening == port) return true;
    }
    return false;
}
