// qv_handles NAME: the handles held by the process of the running service
// NAME, counted in the system's handle table. GetProcessHandleCount answers
// 0 for every process under Wine, while NtQuerySystemInformation's table of
// all handles (class 16) lists each with its owner's process id. ntdll is
// loaded at run time: the call is not in the import libraries' public part.
// Prints "result=1 pid=<pid> handles=<count>", or result=0 and the error.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr ULONG SystemHandleInformation = 16;
constexpr LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

int Fail(const char* what, unsigned long error) {
    std::printf("result=0 error=%lu what=%s\n", error, what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_handles NAME\n");
        return 2;
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return Fail("OpenSCManager", GetLastError());
    SC_HANDLE service = OpenServiceA(manager, argv[1], SERVICE_QUERY_STATUS);
    if (!service) return Fail("OpenService", GetLastError());
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    BOOL queried = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                        sizeof status, &needed);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!queried) return Fail("QueryServiceStatusEx", error);
    if (status.dwProcessId == 0) return Fail("not running", 0);

    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return Fail("GetProcAddress", GetLastError());
    std::vector<unsigned char> room(1 << 16);
    LONG result;
    for (;;) {
        ULONG length = 0;
        result = query(SystemHandleInformation, room.data(), static_cast<ULONG>(room.size()), &length);
        if (result != InfoLengthMismatch) break;
        room.resize(length > room.size() ? length + 4096 : room.size() * 2);
    }
    if (result < 0) return Fail("NtQuerySystemInformation", static_cast<unsigned long>(result));
    const auto* table = reinterpret_cast<const HandleTable*>(room.data());
    unsigned long count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].ownerPid == status.dwProcessId) ++count;
    std::printf("result=1 pid=%lu handles=%lu\n", status.dwProcessId, count);
    return 0;
}
