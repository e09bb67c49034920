// The floor of a service stop: a service that launches the given program 127
// times (hidden, on its own desktop by name, as a slot is launched), and at
// the stop, from the highest down, asks each program to leave and waits for it
// to be gone, then reports stopped once. Registered and driven by
// bench_service_stops, which names how the programs are asked:
// - ctrlc: attach to the program's console, send Ctrl+C, let the console go;
//   its own control routine takes the Ctrl+C that reaches it while attached;
// - quit: post the quit request to the program's main thread (again until it
//   is taken).
#include <windows.h>

#include <cstring>

#include "stop_bench.h"

static SERVICE_STATUS_HANDLE StatusHandle;
static SERVICE_STATUS Status;
static PROCESS_INFORMATION Programs[StopPrograms];
static bool ByCtrlC;

static BOOL WINAPI TakeCtrlC(DWORD type) { return type == CTRL_C_EVENT; }

static void AskToLeave(const PROCESS_INFORMATION& program) {
    if (ByCtrlC) {
        ::FreeConsole();
        if (::AttachConsole(program.dwProcessId)) {
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            ::FreeConsole();
        }
        return;
    }
    while (!::PostThreadMessageA(program.dwThreadId, WM_QUIT, 0, 0) &&
           ::WaitForSingleObject(program.hProcess, 1) == WAIT_TIMEOUT) {
    }
}

static void StopAll() {
    for (int i = StopPrograms - 1; i >= 0; --i) {
        AskToLeave(Programs[i]);
        if (::WaitForSingleObject(Programs[i].hProcess, 5000) != WAIT_OBJECT_0)
            ::TerminateProcess(Programs[i].hProcess, 1);
        ::CloseHandle(Programs[i].hThread);
        ::CloseHandle(Programs[i].hProcess);
    }
}

static void WINAPI Handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        StopAll();
        Status.dwCurrentState = SERVICE_STOPPED;
    }
    ::SetServiceStatus(StatusHandle, &Status);
}

// An own-process service gets its name as the first argument, then how to
// ask (ctrlc or quit) and the program's command line.
static void WINAPI Main(DWORD argc, LPSTR* argv) {
    StatusHandle = ::RegisterServiceCtrlHandlerA(argc > 0 ? argv[0] : "", Handler);
    if (StatusHandle == nullptr || argc < 3) return;
    ByCtrlC = std::strcmp(argv[1], "ctrlc") == 0;
    if (ByCtrlC) ::SetConsoleCtrlHandler(TakeCtrlC, TRUE);
    // Running first, as the service reports itself: 127 launches outlast
    // the manager's wait for a start. The driver stops it only once every
    // program has counted itself up.
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = SERVICE_RUNNING;
    Status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    ::SetServiceStatus(StatusHandle, &Status);
    char desktop[260] = "";
    DWORD needed = 0;
    ::GetUserObjectInformationA(::GetThreadDesktop(::GetCurrentThreadId()), UOI_NAME, desktop, sizeof desktop,
                                &needed);
    for (PROCESS_INFORMATION& program : Programs) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.lpDesktop = desktop;
        char commandLine[MAX_PATH];
        ::lstrcpynA(commandLine, argv[2], sizeof commandLine);
        ::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program);
    }
}

int main() {
    char name[] = "BenchStopFloor";
    SERVICE_TABLE_ENTRYA table[] = {{name, Main}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
