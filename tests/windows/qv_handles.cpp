// qv_handles NAME: the handles held by the process of the running service
// NAME, counted in the system's handle table. GetProcessHandleCount answers
// 0 for every process under Wine, while NtQuerySystemInformation's table of
// all handles (class 16) lists each with its owner's process id. ntdll is
// loaded at run time: the call is not in the import libraries' public part.
// Prints "result=1 pid=<pid> handles=<count>", or result=0 and the error.
// With "list" after the name, then one line per handle, "handle=<value>
// type=<index> access=<mask> name=<type name>": the type's name is asked of a
// copy of the handle made in this process (NtQueryObject), since the table
// gives only an index whose meaning is the system's own.
#include <windows.h>

#include <cstdio>
#include <cstring>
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
using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

constexpr ULONG ObjectTypeInformation = 2;

struct CountedString {
    USHORT length;
    USHORT room;
    PWSTR text;
};

// The name of the type of one handle of process owner, or "?".
void PrintTypeName(HANDLE owner, USHORT value, QueryObject query) {
    HANDLE copy = nullptr;
    if (!owner || !DuplicateHandle(owner, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                                   GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        std::printf("?");
        return;
    }
    alignas(8) unsigned char room[1024];
    ULONG length = 0;
    if (query && query(copy, ObjectTypeInformation, room, sizeof room, &length) >= 0) {
        const auto* name = reinterpret_cast<const CountedString*>(room);
        std::printf("%.*ls", name->length / 2, name->text);
    } else {
        std::printf("?");
    }
    CloseHandle(copy);
}

int Fail(const char* what, unsigned long error) {
    std::printf("result=0 error=%lu what=%s\n", error, what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = argc == 3 && std::strcmp(argv[2], "list") == 0;
    if (argc != 2 && !list) {
        std::fprintf(stderr, "usage: qv_handles NAME [list]\n");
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
    if (!list) return 0;
    HANDLE owner = OpenProcess(PROCESS_DUP_HANDLE, FALSE, status.dwProcessId);
    auto queryObject = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    for (ULONG i = 0; i < table->count; ++i) {
        const HandleEntry& entry = table->entries[i];
        if (entry.ownerPid != status.dwProcessId) continue;
        std::printf("handle=%u type=%u access=%lu name=", entry.value, entry.objectType, entry.access);
        PrintTypeName(owner, entry.value, queryObject);
        std::printf("\n");
    }
    if (owner) CloseHandle(owner);
    return 0;
}
