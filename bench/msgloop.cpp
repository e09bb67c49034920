// The supervised program of the stop benchmarks: its main thread runs a
// message loop and leaves it, ending the program, on the quit request.
// bench_msgloop [MS]: it takes MS milliseconds more to leave after the
// request. Where the service stop benchmarks made their semaphores, it counts
// itself up on one once its queue exists (a quit request can reach it from
// then on) and on the other as it leaves by the request, so the driver knows
// that every program ran and that each left by the request, not by a
// termination.
#include <windows.h>

#include <cstdlib>

#include "stop_bench.h"

int main(int argc, char** argv) {
    DWORD leaving = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    HANDLE running = ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, StopRunningName);
    HANDLE left = ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, StopLeftName);
    MSG message;
    ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (running != nullptr) ::ReleaseSemaphore(running, 1, nullptr);
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
    if (leaving != 0) ::Sleep(leaving);
    if (left != nullptr) ::ReleaseSemaphore(left, 1, nullptr);
    return 0;
}
