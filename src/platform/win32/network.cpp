// What the system's TCP table says of the sockets that listen. iphlpapi.dll
// is loaded at the first look, which only a "ReadyWhen" port: makes.
#include "platform/platform.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/win32/late_load.h"

namespace {

using TableFunction = decltype(&::GetExtendedTcpTable);

TableFunction LateGetExtendedTcpTable() {
    static std::atomic<HMODULE> iphlpapi{nullptr};
    static LateBound functionBound{"GetExtendedTcpTable"};
    return LateFunction<TableFunction>(iphlpapi, "iphlpapi.dll", functionBound);
}

// The port of a row, which the table keeps in network order in its low 16 bits.
uint16_t PortOf(DWORD localPort) {
    return static_cast<uint16_t>(((localPort & 0xFF) << 8) | ((localPort >> 8) & 0xFF));
}

}  // namespace

namespace os {

uint32_t GetExtendedTcpTable(bool ipv6, std::vector<uint16_t>* listeningPorts) {
    listeningPorts->clear();
    TableFunction function = LateGetExtendedTcpTable();
    if (function == nullptr) return ::GetLastError();
    std::vector<unsigned char> table(4096);
    // The table may grow between the call that sizes it and the next.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(table.size());
        DWORD result = function(table.data(), &size, FALSE, ipv6 ? AF_INET6 : AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            table.resize(size + 1024);
            continue;
        }
        if (result != NO_ERROR) return result;
        if (ipv6) {
            const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries; ++i)
                if (rows->table[i].dwState == MIB_TCP_STATE_LISTEN) listeningPorts->push_back(PortOf(rows->table[i].dwLocalPort));
        } else {
            const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries; ++i)
                if (rows->table[i].dwState == MIB_TCP_STATE_LISTEN) listeningPorts->push_back(PortOf(rows->table[i].dwLocalPort));
        }
        return NO_ERROR;
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace os
