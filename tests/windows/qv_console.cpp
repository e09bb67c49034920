// qv_console OUT ERR PROGRAM [ARGS...]: runs PROGRAM in a console of its own
// (CREATE_NEW_CONSOLE), its standard output and error going to the files OUT
// and ERR, its standard input the null device, inheriting no other handle.
// Prints "pid=N" once it runs. Each line "ctrlc" on this program's standard
// input sends a Ctrl+C to PROGRAM's console: leaves its own console, attaches
// to that one, ignores the event itself, raises it, leaves, and prints
// "result=R error=E". Prints "exit=CODE" when PROGRAM ends and leaves with
// its exit code.
//
// Under Wine a process started from the Unix side without a terminal has no
// console another process could attach to, and a Ctrl+C raised for a console
// reaches only the processes of the sender's own process group: this
// program, the parent of PROGRAM and so of its group, gives PROGRAM a
// console and sends from within the group.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

static DWORD ProgramId;

static HANDLE Inheritable(const char* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

static void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

static void SendCtrlC() {
    FreeConsole();
    BOOL result = AttachConsole(ProgramId);
    DWORD error = result ? 0 : GetLastError();
    if (result) {
        // The flag is set after PROGRAM was started, which so does not inherit it.
        SetConsoleCtrlHandler(nullptr, TRUE);
        result = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        error = result ? 0 : GetLastError();
        FreeConsole();
    }
    char line[64];
    std::snprintf(line, sizeof line, "result=%d error=%lu\n", result ? 1 : 0, error);
    Say(line);
}

static DWORD WINAPI ReadRequests(void*) {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr)
        if (std::strncmp(line, "ctrlc", 5) == 0) SendCtrlC();
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qv_console OUT ERR PROGRAM [ARGS...]\n");
        return 2;
    }
    HANDLE handles[] = {Inheritable("NUL", GENERIC_READ, OPEN_EXISTING),
                        Inheritable(argv[1], GENERIC_WRITE, CREATE_ALWAYS),
                        Inheritable(argv[2], GENERIC_WRITE, CREATE_ALWAYS)};
    for (HANDLE handle : handles)
        if (handle == INVALID_HANDLE_VALUE) {
            std::printf("result=0 error=%lu\n", GetLastError());
            return 3;
        }
    std::string line;
    for (int i = 3; i < argc; ++i) line += std::string(i > 3 ? " " : "") + argv[i];
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string room(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&room[0]);
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION launched{};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                   nullptr, nullptr) ||
        !CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &launched)) {
        std::printf("result=0 error=%lu\n", GetLastError());
        return 3;
    }
    for (HANDLE handle : handles) CloseHandle(handle);
    CloseHandle(launched.hThread);
    ProgramId = launched.dwProcessId;
    char started[64];
    std::snprintf(started, sizeof started, "pid=%lu\n", ProgramId);
    Say(started);
    HANDLE reader = CreateThread(nullptr, 0, ReadRequests, nullptr, 0, nullptr);
    if (reader != nullptr) CloseHandle(reader);
    WaitForSingleObject(launched.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(launched.hProcess, &code);
    char ended[64];
    std::snprintf(ended, sizeof ended, "exit=%lu\n", code);
    Say(ended);
    // The reader may be inside fgets: leave without waiting for it.
    ExitProcess(code);
}
