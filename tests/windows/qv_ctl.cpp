// qv_ctl: the small client of the Service Control Manager that the tests
// need, since Wine's sc and net send neither pause, continue, interrogate
// nor user-defined controls. Each verb prints one line of key=value fields
// (result is the call's BOOL, error the last error read right after it) and
// exits 0 when the call succeeded.
//
//   qv_ctl control NAME CODE            ControlService with any code
//   qv_ctl query NAME                   QueryServiceStatus
//   qv_ctl status NAME                  the same with every field of the record
//   qv_ctl start NAME [ARGS...]         StartServiceA with the arguments
//   qv_ctl wait NAME STATE TIMEOUT_MS   polls until dwCurrentState is STATE
//   qv_ctl config NAME                  QueryServiceConfigA: the numbers, then
//                                       "path=..." and "account=..." lines
//   qv_ctl ps                           every process: "<pid> <exe file>"
//   qv_ctl kill PID CODE [EXE]          TerminateProcess from outside; with EXE,
//                                       only while the id is a process of that
//                                       file (ids are reused within seconds)
//   qv_ctl cpu PID                      the process's kernel and user time, ms
//   qv_ctl ctrlc PID                    a Ctrl+C at PID's console: leaves its own,
//                                       attaches to that one, sends, leaves
//   qv_ctl short PATH                   GetShortPathNameA: the line, then the
//                                       short (8.3) path alone on the next
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int Report(BOOL result, DWORD error, const SERVICE_STATUS* status) {
    if (status)
        std::printf("result=%d error=%lu state=%lu\n", result ? 1 : 0, error, status->dwCurrentState);
    else
        std::printf("result=%d error=%lu\n", result ? 1 : 0, error);
    std::fflush(stdout);
    return result ? 0 : 1;
}

// Runs verb on the opened service; a failed opening is reported like a call.
static int WithService(const char* name, int (*verb)(SC_HANDLE, int, char**), int argc, char** argv) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return Report(FALSE, GetLastError(), nullptr);
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    if (!service) {
        DWORD error = GetLastError();
        CloseServiceHandle(manager);
        return Report(FALSE, error, nullptr);
    }
    int code = verb(service, argc, argv);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return code;
}

static int Control(SC_HANDLE service, int, char** argv) {
    SERVICE_STATUS status{};
    BOOL result = ControlService(service, std::strtoul(argv[3], nullptr, 10), &status);
    DWORD error = result ? 0 : GetLastError();
    return Report(result, error, &status);
}

static int Query(SC_HANDLE service, int, char**) {
    SERVICE_STATUS status{};
    BOOL result = QueryServiceStatus(service, &status);
    DWORD error = result ? 0 : GetLastError();
    return Report(result, error, &status);
}

static int Status(SC_HANDLE service, int, char**) {
    SERVICE_STATUS status{};
    BOOL result = QueryServiceStatus(service, &status);
    DWORD error = result ? 0 : GetLastError();
    std::printf("result=%d error=%lu state=%lu type=%lu accepted=%lu exitcode=%lu specific=%lu "
                "checkpoint=%lu waithint=%lu\n",
                result ? 1 : 0, error, status.dwCurrentState, status.dwServiceType,
                status.dwControlsAccepted, status.dwWin32ExitCode, status.dwServiceSpecificExitCode,
                status.dwCheckPoint, status.dwWaitHint);
    std::fflush(stdout);
    return result ? 0 : 1;
}

static int Start(SC_HANDLE service, int argc, char** argv) {
    BOOL result = StartServiceA(service, static_cast<DWORD>(argc - 3),
                                argc > 3 ? const_cast<const char**>(argv + 3) : nullptr);
    DWORD error = result ? 0 : GetLastError();
    return Report(result, error, nullptr);
}

static int Wait(SC_HANDLE service, int, char** argv) {
    DWORD wanted = std::strtoul(argv[3], nullptr, 10);
    DWORD timeout = std::strtoul(argv[4], nullptr, 10);
    DWORD begun = GetTickCount();
    for (;;) {
        SERVICE_STATUS status{};
        BOOL result = QueryServiceStatus(service, &status);
        DWORD error = result ? 0 : GetLastError();
        bool reached = result && status.dwCurrentState == wanted;
        if (reached || GetTickCount() - begun >= timeout) return Report(reached, error, &status);
        Sleep(20);
    }
}

static int Config(SC_HANDLE service, int, char**) {
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::string room(needed + 1, '\0');
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(room.data());
    BOOL result = QueryServiceConfigA(service, config, needed, &needed);
    if (!result) return Report(result, GetLastError(), nullptr);
    std::printf("result=1 error=0 type=%lu start=%lu errorcontrol=%lu\npath=%s\naccount=%s\n",
                config->dwServiceType, config->dwStartType, config->dwErrorControl,
                config->lpBinaryPathName, config->lpServiceStartName ? config->lpServiceStartName : "");
    std::printf("display=%s\ndependencies=", config->lpDisplayName ? config->lpDisplayName : "");
    for (const char* at = config->lpDependencies; at != nullptr && *at != '\0'; at += std::strlen(at) + 1)
        std::printf("%s%s", at == config->lpDependencies ? "" : ",", at);
    // The description, when one is set and the platform can tell it.
    needed = 0;
    QueryServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
    std::string described(needed + sizeof(SERVICE_DESCRIPTIONA), '\0');
    auto* description = reinterpret_cast<SERVICE_DESCRIPTIONA*>(described.data());
    if (needed > 0 && QueryServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION,
                                           reinterpret_cast<BYTE*>(described.data()), needed, &needed) &&
        description->lpDescription != nullptr)
        std::printf("\ndescription=%s", description->lpDescription);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

static int ListProcesses() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return Report(FALSE, GetLastError(), nullptr);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        std::printf("%lu %s\n", entry.th32ProcessID, entry.szExeFile);
    std::fflush(stdout);
    CloseHandle(snapshot);
    return 0;
}

static bool Runs(DWORD pid, const char* exe) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool runs = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !runs; more = Process32Next(snapshot, &entry))
        runs = entry.th32ProcessID == pid && lstrcmpiA(entry.szExeFile, exe) == 0;
    CloseHandle(snapshot);
    return runs;
}

static int Kill(const char* id, const char* code, const char* exe) {
    DWORD pid = std::strtoul(id, nullptr, 10);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process) return Report(FALSE, GetLastError(), nullptr);
    // Checked with the process held open: its id cannot pass to another now.
    if (exe && !Runs(pid, exe)) {
        CloseHandle(process);
        return Report(FALSE, ERROR_NOT_FOUND, nullptr);
    }
    BOOL result = TerminateProcess(process, std::strtoul(code, nullptr, 10));
    DWORD error = result ? 0 : GetLastError();
    CloseHandle(process);
    return Report(result, error, nullptr);
}

static unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

static int Cpu(const char* pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, std::strtoul(pid, nullptr, 10));
    if (!process) return Report(FALSE, GetLastError(), nullptr);
    FILETIME created, exited, kernel, user;
    BOOL result = GetProcessTimes(process, &created, &exited, &kernel, &user);
    DWORD error = result ? 0 : GetLastError();
    CloseHandle(process);
    if (!result) return Report(result, error, nullptr);
    std::printf("result=1 error=0 cpu=%llu\n", (Ticks(kernel) + Ticks(user)) / 10000);
    std::fflush(stdout);
    return 0;
}

// Ignores the event itself (the null routine) while attached: it is one of
// the console's processes then, and would end.
static int CtrlC(const char* pid) {
    FreeConsole();
    if (!AttachConsole(std::strtoul(pid, nullptr, 10))) return Report(FALSE, GetLastError(), nullptr);
    SetConsoleCtrlHandler(nullptr, TRUE);
    BOOL result = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    DWORD error = result ? 0 : GetLastError();
    FreeConsole();
    return Report(result, error, nullptr);
}

static int ShortName(const char* path) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
    DWORD error = length == 0 ? GetLastError() : 0;
    int code = Report(length != 0 && length < sizeof shortPath, error, nullptr);
    if (length != 0 && length < sizeof shortPath) std::printf("%s\n", shortPath);
    return code;
}

int main(int argc, char** argv) {
    const char* verb = argc > 1 ? argv[1] : "";
    if (std::strcmp(verb, "ps") == 0) return ListProcesses();
    if (std::strcmp(verb, "kill") == 0 && (argc == 4 || argc == 5))
        return Kill(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (std::strcmp(verb, "cpu") == 0 && argc == 3) return Cpu(argv[2]);
    if (std::strcmp(verb, "ctrlc") == 0 && argc == 3) return CtrlC(argv[2]);
    if (std::strcmp(verb, "short") == 0 && argc == 3) return ShortName(argv[2]);
    if (std::strcmp(verb, "control") == 0 && argc == 4) return WithService(argv[2], Control, argc, argv);
    if (std::strcmp(verb, "query") == 0 && argc == 3) return WithService(argv[2], Query, argc, argv);
    if (std::strcmp(verb, "status") == 0 && argc == 3) return WithService(argv[2], Status, argc, argv);
    if (std::strcmp(verb, "start") == 0 && argc >= 3) return WithService(argv[2], Start, argc, argv);
    if (std::strcmp(verb, "wait") == 0 && argc == 5) return WithService(argv[2], Wait, argc, argv);
    if (std::strcmp(verb, "config") == 0 && argc == 3) return WithService(argv[2], Config, argc, argv);
    std::fprintf(stderr, "usage: qv_ctl control NAME CODE | query NAME | status NAME | start NAME [ARGS...] | "
                         "wait NAME STATE TIMEOUT_MS | config NAME | ps | kill PID CODE [EXE] | cpu PID | ctrlc PID | short PATH\n");
    return 2;
}
