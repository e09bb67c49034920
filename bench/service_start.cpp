// Service start benchmark: from StartServiceA until the manager reports the
// service running, for our service against a minimal one, taking turns round
// by round; each is stopped (and its process waited for) after each round, and
// the stop is timed as well.
//
// bench_service_start ROUNDS OUR_NAME MINIMAL_NAME MINIMAL_IMAGE expects our
// service installed and stopped; it registers the minimal service itself and
// deletes it at the end.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "bench_service.h"

namespace {

constexpr DWORD PollMilliseconds = 1;
constexpr double StateTimeoutMilliseconds = 10000;
constexpr DWORD ExitTimeoutMilliseconds = 10000;
constexpr DWORD SettleMilliseconds = 300;

bool WaitForState(SC_HANDLE service, DWORD state) {
    return WaitForServiceState(service, state, PollMilliseconds, StateTimeoutMilliseconds);
}

int Stop(SC_HANDLE service) { return StopService(service, PollMilliseconds, StateTimeoutMilliseconds); }

// A null side is a warm-up: timed the same way, not reported.
int TimeStartAndStop(SC_HANDLE service, const char* side) {
    double start = NowMilliseconds();
    if (!::StartServiceA(service, 0, nullptr)) return Fail("StartServiceA", ::GetLastError());
    if (!WaitForState(service, SERVICE_RUNNING)) return Fail("waiting for SERVICE_RUNNING", 0);
    double running = NowMilliseconds();
    HANDLE process = OpenServiceProcess(service, SYNCHRONIZE);
    if (int failed = Stop(service)) return failed;
    double stopped = NowMilliseconds();
    // The next start must not meet the old process still on its way out.
    if (process != nullptr) {
        ::WaitForSingleObject(process, ExitTimeoutMilliseconds);
        ::CloseHandle(process);
    }
    if (side != nullptr) {
        PrintSample("service_start", side, running - start);
        PrintSample("service_stop_bare", side, stopped - running);
    }
    ::Sleep(SettleMilliseconds);
    return 0;
}

int Run(SC_HANDLE ours, SC_HANDLE minimal, int rounds) {
    if (int failed = StopIfRunning(ours, PollMilliseconds, StateTimeoutMilliseconds)) return failed;
    if (int failed = StopIfRunning(minimal, PollMilliseconds, StateTimeoutMilliseconds)) return failed;
    // The first start of each reads its image from disk.
    if (int failed = TimeStartAndStop(ours, nullptr)) return failed;
    if (int failed = TimeStartAndStop(minimal, nullptr)) return failed;
    for (int round = 0; round < rounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeStartAndStop(oursFirst ? ours : minimal, oursFirst ? "ours" : "floor"))
            return failed;
        if (int failed = TimeStartAndStop(oursFirst ? minimal : ours, oursFirst ? "floor" : "ours"))
            return failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf("usage: bench_service_start ROUNDS OUR_NAME MINIMAL_NAME MINIMAL_IMAGE\n");
        return 2;
    }
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManagerA", ::GetLastError());
    SC_HANDLE ours = ::OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (ours == nullptr) return Fail("OpenServiceA of our service", ::GetLastError());
    SC_HANDLE minimal =
        RegisterBenchService(manager, argv[3], argv[4], SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
    if (minimal == nullptr) return Fail("CreateServiceA of the minimal service", ::GetLastError());

    int failed = Run(ours, minimal, std::atoi(argv[1]));
    ::DeleteService(minimal);
    ::CloseServiceHandle(minimal);
    ::CloseServiceHandle(ours);
    ::CloseServiceHandle(manager);
    return failed;
}
