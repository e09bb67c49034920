// Service stop benchmarks: from ControlService(STOP) until the manager
// reports the service stopped, with 127 programs running, for our service
// (its INI written by the harness) against a floor service that asks and
// waits for each program in turn (stop_floor_service.cpp), the sides taking
// turns round by round. Without a floor service only ours is timed, against
// a floor the harness knows. A round counts only when all 127 programs ran
// before the stop and all 127 left by the request.
//
// bench_service_stops BENCHMARK ROUNDS OUR_NAME [FLOOR_NAME FLOOR_IMAGE HOW
// PROGRAM] expects our service installed and stopped; it registers the floor
// service itself and deletes it at the end. HOW and PROGRAM are the floor's:
// ctrlc or quit, and the command line of the program it launches.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "bench_service.h"
#include "stop_bench.h"

namespace {

constexpr DWORD PollMilliseconds = 1;
constexpr double StateTimeoutMilliseconds = 60000;
constexpr DWORD RunningTimeoutMilliseconds = 60000;
constexpr DWORD ExitTimeoutMilliseconds = 10000;
constexpr DWORD SettleMilliseconds = 500;

HANDLE Running, Left;
const char* Benchmark;
const char* FloorArguments[2];  // how to ask, the program

// Takes count units of the semaphore, waiting up to timeout for each.
int Take(HANDLE semaphore, int count, DWORD timeout) {
    int taken = 0;
    while (taken < count && ::WaitForSingleObject(semaphore, timeout) == WAIT_OBJECT_0) ++taken;
    return taken;
}

// A null side is a warm-up: timed the same way, not reported.
int TimeStop(SC_HANDLE service, bool floor, const char* side) {
    // The floor's entry routine gets its arguments after its own name.
    if (!::StartServiceA(service, floor ? 2 : 0, floor ? FloorArguments : nullptr))
        return Fail("StartServiceA", ::GetLastError());
    if (!WaitForServiceState(service, SERVICE_RUNNING, PollMilliseconds, StateTimeoutMilliseconds))
        return Fail("waiting for SERVICE_RUNNING", 0);
    if (Take(Running, StopPrograms, RunningTimeoutMilliseconds) != StopPrograms)
        return Fail("waiting for the programs to run", 0);
    // Every program can take the request once it counted itself.
    ::Sleep(SettleMilliseconds);
    HANDLE process = OpenServiceProcess(service, SYNCHRONIZE);
    double start = NowMilliseconds();
    if (int failed = StopService(service, PollMilliseconds, StateTimeoutMilliseconds)) return failed;
    double stopped = NowMilliseconds();
    if (process != nullptr) {
        ::WaitForSingleObject(process, ExitTimeoutMilliseconds);
        ::CloseHandle(process);
    }
    int left = Take(Left, StopPrograms, 0);
    if (left != StopPrograms) {
        std::printf("error %s: %d of %d programs left by the request\n", side ? side : "warm-up", left,
                    StopPrograms);
        return 1;
    }
    if (side != nullptr) PrintSample(Benchmark, side, stopped - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

int Run(SC_HANDLE ours, SC_HANDLE floor, int rounds) {
    if (int failed = StopIfRunning(ours, PollMilliseconds, StateTimeoutMilliseconds)) return failed;
    if (int failed = TimeStop(ours, false, nullptr)) return failed;
    if (floor != nullptr)
        if (int failed = TimeStop(floor, true, nullptr)) return failed;
    for (int round = 0; round < rounds; ++round) {
        if (floor == nullptr) {
            if (int failed = TimeStop(ours, false, "ours")) return failed;
            continue;
        }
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
    if (argc != 4 && argc != 8) {
        std::printf("usage: bench_service_stops BENCHMARK ROUNDS OUR_NAME [FLOOR_NAME FLOOR_IMAGE HOW PROGRAM]\n");
        return 2;
    }
    Benchmark = argv[1];
    Running = ::CreateSemaphoreA(nullptr, 0, 4 * StopPrograms, StopRunningName);
    Left = ::CreateSemaphoreA(nullptr, 0, 4 * StopPrograms, StopLeftName);
    if (Running == nullptr || Left == nullptr) return Fail("CreateSemaphoreA", ::GetLastError());
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManagerA", ::GetLastError());
    SC_HANDLE ours = ::OpenServiceA(manager, argv[3], SERVICE_ALL_ACCESS);
    if (ours == nullptr) return Fail("OpenServiceA of our service", ::GetLastError());
    SC_HANDLE floor = nullptr;
    if (argc == 8) {
        FloorArguments[0] = argv[6];
        FloorArguments[1] = argv[7];
        floor = RegisterBenchService(manager, argv[4], argv[5], SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
        if (floor == nullptr) return Fail("CreateServiceA of the floor service", ::GetLastError());
    }

    int failed = Run(ours, floor, std::atoi(argv[2]));
    if (floor != nullptr) {
        ::DeleteService(floor);
        ::CloseServiceHandle(floor);
    }
    ::CloseServiceHandle(ours);
    ::CloseServiceHandle(manager);
    return failed;
}
