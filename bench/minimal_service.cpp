// The floor of a service start: a service that reports running as soon as its
// entry routine is called and stopped as soon as it is asked to stop, and does
// nothing else. Registered and driven by bench_service_start.
#include <windows.h>

static SERVICE_STATUS_HANDLE StatusHandle;
static SERVICE_STATUS Status;

static void WINAPI Handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)
        Status.dwCurrentState = SERVICE_STOPPED;
    ::SetServiceStatus(StatusHandle, &Status);
}

// An own-process service gets its name as the first argument.
static void WINAPI Main(DWORD argc, LPSTR* argv) {
    StatusHandle = ::RegisterServiceCtrlHandlerA(argc > 0 ? argv[0] : "", Handler);
    if (StatusHandle == nullptr) return;
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = SERVICE_RUNNING;
    Status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    ::SetServiceStatus(StatusHandle, &Status);
}

int main() {
    char name[] = "BenchMinimal";
    SERVICE_TABLE_ENTRYA table[] = {{name, Main}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
