// qv_alive <port N | file PATH> <ms> <trace>: writes "start <pid>", then for
// ms milliseconds shows a sign of life (listens on TCP port N of the loopback
// address, or writes PATH every 200 ms), then stops showing it ("quiet
// <pid>": the socket closed, the file left alone) and hangs until ended.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "trace.h"

namespace {

void Trace(const char* path, const char* word) {
    AppendTrace(path, (std::string(word) + " " + std::to_string(GetCurrentProcessId())).c_str());
}

SOCKET Listen(unsigned short port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 5) != 0)
        return INVALID_SOCKET;
    return s;
}

bool Touch(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, "beat", 4, &written, nullptr);
    CloseHandle(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const char* form = argv[1];
    DWORD milliseconds = std::strtoul(argv[3], nullptr, 10);
    const char* trace = argv[4];
    Trace(trace, "start");
    if (std::strcmp(form, "port") == 0) {
        SOCKET s = Listen(static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 10)));
        if (s == INVALID_SOCKET) return 4;
        Sleep(milliseconds);
        closesocket(s);
    } else {
        for (DWORD waited = 0; waited < milliseconds; waited += 200) {
            if (!Touch(argv[2])) return 3;
            Sleep(200);
        }
    }
    Trace(trace, "quiet");
    for (;;) Sleep(INFINITE);
}
