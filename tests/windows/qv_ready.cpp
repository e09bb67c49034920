// qv_ready <file PATH | port N | none> <ms> <trace>: writes "start <pid> <t>",
// and after ms milliseconds creates the file (or listens on TCP port N of
// the loopback address), then writes "ready <pid> <t>" and runs until ended.
// t: milliseconds of the system clock, so that the traces of two programs
// can be compared.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "trace.h"

namespace {

unsigned long long NowMilliseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

void Trace(const char* path, const char* word) {
    AppendTrace(path, (std::string(word) + " " + std::to_string(GetCurrentProcessId()) + " " +
                       std::to_string(NowMilliseconds()))
                          .c_str());
}

bool Listen(unsigned short port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           listen(s, 5) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char* form = argv[1];
    int next = std::strcmp(form, "none") == 0 ? 2 : 3;
    if (argc <= next + 1) return 2;
    DWORD milliseconds = std::strtoul(argv[next], nullptr, 10);
    const char* trace = argv[next + 1];
    Trace(trace, "start");
    Sleep(milliseconds);
    if (std::strcmp(form, "file") == 0) {
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
        CloseHandle(file);
    } else if (std::strcmp(form, "port") == 0) {
        if (!Listen(static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 10)))) return 4;
    }
    Trace(trace, "ready");
    for (;;) Sleep(INFINITE);
}
