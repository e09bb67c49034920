// The double's TCP table: the ports a test says listen.
#include <mutex>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace os {

uint32_t GetExtendedTcpTable(bool ipv6, std::vector<uint16_t>* listeningPorts) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetExtendedTcpTable %s", ipv6 ? "ipv6" : "ipv4");
    listeningPorts->clear();
    // The call returns its error rather than setting the last error.
    if (ScriptedToFail(s, "GetExtendedTcpTable")) return LastErrorOfThisThread();
    for (const auto& [six, port] : s.listening)
        if (six == ipv6) listeningPorts->push_back(port);
    Succeeded();
    return 0;
}

}  // namespace os

void fake::SetListening(uint16_t port, bool ipv6, bool listening) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (listening)
        s.listening.insert({ipv6, port});
    else
        s.listening.erase({ipv6, port});
}
