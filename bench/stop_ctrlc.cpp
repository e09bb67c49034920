// Stop by Ctrl+C benchmark: from ControlService(STOP) until the manager
// reports the service stopped, with 127 console programs that leave on
// Ctrl+C, for our service (every slot "StopRequest=CtrlC", its INI written
// by the harness) against a floor service that attaches, sends and waits for
// each program in turn (ctrlc_floor_service.cpp). The sides take turns
// round by round. A round counts only when all 127 programs ran before the
// stop and all 127 left by Ctrl+C.
//
// bench_stop_ctrlc ROUNDS OUR_NAME FLOOR_NAME FLOOR_IMAGE PROGRAM expects our
// service installed and stopped; it registers the floor service itself and
// deletes it at the end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "bench_service.h"
#include "ctrlc_bench.h"

namespace {

constexpr DWORD PollMilliseconds = 1;
constexpr double StateTimeoutMilliseconds = 60000;
constexpr DWORD RunningTimeoutMilliseconds = 60000;
constexpr DWORD ExitTimeoutMilliseconds = 10000;
constexpr DWORD SettleMilliseconds = 500;

HANDLE Running, Left;
const char* Program;

// Takes count units of the semaphore, waiting up to timeout for each.
int Take(HANDLE semaphore, int count, DWORD timeout) {
    int taken = 0;
    while (taken < count && ::WaitForSingleObject(semaphore, timeout) == WAIT_OBJECT_0) ++taken;
    return taken;
}

int TimeStop(SC_HANDLE service, bool floor, const char* side) {
    // The floor's entry routine gets the program after its own name.
    const char* arguments[] = {Program};
    if (!::StartServiceA(service, floor ? 1 : 0, floor ? arguments : nullptr))
        return Fail("StartServiceA", ::GetLastError());
    if (!WaitForServiceState(service, SERVICE_RUNNING, PollMilliseconds, StateTimeoutMilliseconds))
        return Fail("waiting for SERVICE_RUNNING", 0);
    if (Take(Running, CtrlcPrograms, RunningTimeoutMilliseconds) != CtrlcPrograms)
        return Fail("waiting for the programs to run", 0);
    // Every program has its control routine in place once it counted itself.
    ::Sleep(SettleMilliseconds);
    HANDLE process = OpenServiceProcess(service, SYNCHRONIZE);
    double start = NowMilliseconds();
    if (int failed = StopService(service, PollMilliseconds, StateTimeoutMilliseconds)) return failed;
    double stopped = NowMilliseconds();
    if (process != nullptr) {
        ::WaitForSingleObject(process, ExitTimeoutMilliseconds);
        ::CloseHandle(process);
    }
    int left = Take(Left, CtrlcPrograms, 0);
    if (left != CtrlcPrograms) {
        std::printf("error %s: %d of %d programs left by Ctrl+C\n", side ? side : "warm-up", left, CtrlcPrograms);
        return 1;
    }
    if (side != nullptr) PrintSample("stop_ctrlc", side, stopped - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

int Run(SC_HANDLE ours, SC_HANDLE floor, int rounds) {
    if (int failed = TimeStop(ours, false, nullptr)) return failed;
    if (int failed = TimeStop(floor, true, nullptr)) return failed;
    for (int round = 0; round < rounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeStop(oursFirst ? ours : floor, !oursFirst, oursFirst ? "ours" : "floor"))
            return failed;
        if (int failed = TimeStop(oursFirst ? floor : ours, oursFirst, oursFirst ? "floor" : "ours"))
            return failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::printf("usage: bench_stop_ctrlc ROUNDS OUR_NAME FLOOR_NAME FLOOR_IMAGE PROGRAM\n");
        return 2;
    }
    Program = argv[5];
    Running = ::CreateSemaphoreA(nullptr, 0, 4 * CtrlcPrograms, CtrlcRunningName);
    Left = ::CreateSemaphoreA(nullptr, 0, 4 * CtrlcPrograms, CtrlcLeftName);
    if (Running == nullptr || Left == nullptr) return Fail("CreateSemaphoreA", ::GetLastError());
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManagerA", ::GetLastError());
    SC_HANDLE ours = ::OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (ours == nullptr) return Fail("OpenServiceA of our service", ::GetLastError());
    SC_HANDLE floor = RegisterBenchService(manager, argv[3], argv[4], SERVICE_WIN32_OWN_PROCESS);
    if (floor == nullptr) return Fail("CreateServiceA of the floor service", ::GetLastError());

    int failed = Run(ours, floor, std::atoi(argv[1]));
    ::DeleteService(floor);
    ::CloseServiceHandle(floor);
    ::CloseServiceHandle(ours);
    ::CloseServiceHandle(manager);
    return failed;
}
