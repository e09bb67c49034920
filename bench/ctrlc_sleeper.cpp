// The supervised program of the Ctrl+C stop benchmark: a console program that
// runs until Ctrl+C reaches it and then leaves at once with exit code 0. It
// counts itself up on one named semaphore when it runs and on another when
// it leaves by Ctrl+C, so the driver knows that every program ran and that
// each left by the request, not by a termination.
#include <windows.h>

#include "stop_bench.h"

static HANDLE Left;

static BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    ::ReleaseSemaphore(Left, 1, nullptr);
    ::ExitProcess(0);
}

int main() {
    HANDLE running = ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, StopRunningName);
    Left = ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, StopLeftName);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
    if (running != nullptr) ::ReleaseSemaphore(running, 1, nullptr);
    ::Sleep(INFINITE);
    return 0;
}
