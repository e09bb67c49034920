// The floor of a stop by Ctrl+C: a service that launches the given program
// 127 times (hidden, on its own desktop by name, as a slot is launched), and
// at the stop, from the highest down, attaches to each program's console,
// sends Ctrl+C, lets the console go and waits for the program to be gone,
// then reports stopped. Its own control routine takes the Ctrl+C that
// reaches it while attached. Registered and driven by bench_stop_ctrlc.
#include <windows.h>

#include "ctrlc_bench.h"

static SERVICE_STATUS_HANDLE StatusHandle;
static SERVICE_STATUS Status;
static PROCESS_INFORMATION Programs[CtrlcPrograms];

static BOOL WINAPI TakeCtrlC(DWORD type) { return type == CTRL_C_EVENT; }

static void StopPrograms() {
    for (int i = CtrlcPrograms - 1; i >= 0; --i) {
        ::FreeConsole();
        if (::AttachConsole(Programs[i].dwProcessId)) {
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            ::FreeConsole();
        }
        if (::WaitForSingleObject(Programs[i].hProcess, 5000) != WAIT_OBJECT_0)
            ::TerminateProcess(Programs[i].hProcess, 1);
        ::CloseHandle(Programs[i].hThread);
        ::CloseHandle(Programs[i].hProcess);
    }
}

static void WINAPI Handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        StopPrograms();
        Status.dwCurrentState = SERVICE_STOPPED;
    }
    ::SetServiceStatus(StatusHandle, &Status);
}

// An own-process service gets its name as the first argument, and the
// program to launch as the second.
static void WINAPI Main(DWORD argc, LPSTR* argv) {
    StatusHandle = ::RegisterServiceCtrlHandlerA(argc > 0 ? argv[0] : "", Handler);
    if (StatusHandle == nullptr || argc < 2) return;
    ::SetConsoleCtrlHandler(TakeCtrlC, TRUE);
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
        ::lstrcpynA(commandLine, argv[1], sizeof commandLine);
        ::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program);
    }
}

int main() {
    char name[] = "BenchCtrlcFloor";
    SERVICE_TABLE_ENTRYA table[] = {{name, Main}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
