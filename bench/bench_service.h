// What the bench programs that drive a service share: waiting for a state,
// the service's process, and a stop.
#pragma once

#include <windows.h>

#include <cstdio>

#include "bench_clock.h"

// Registers a bench program as a demand-start service, or opens it when it is
// there already; null on failure.
inline SC_HANDLE RegisterBenchService(SC_HANDLE manager, const char* name, const char* image, DWORD serviceType) {
    char quoted[MAX_PATH + 2];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", image);
    SC_HANDLE service = ::CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, serviceType, SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, quoted, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr && ::GetLastError() == ERROR_SERVICE_EXISTS)
        service = ::OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    return service;
}

// Polls the reported state; false on a failed query or when it does not come.
inline bool WaitForServiceState(SC_HANDLE service, DWORD state, DWORD pollMilliseconds, double timeoutMilliseconds) {
    double start = NowMilliseconds();
    for (;;) {
        SERVICE_STATUS status{};
        if (!::QueryServiceStatus(service, &status)) return false;
        if (status.dwCurrentState == state) return true;
        if (NowMilliseconds() - start > timeoutMilliseconds) return false;
        ::Sleep(pollMilliseconds);
    }
}

inline HANDLE OpenServiceProcess(SC_HANDLE service, DWORD access) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed) ||
        status.dwProcessId == 0)
        return nullptr;
    return ::OpenProcess(access, FALSE, status.dwProcessId);
}

// Wine now and then loses the reply to a stop when the service process exits
// right after reporting stopped (error 109); the service stops all the same,
// which the wait for the stopped state then shows.
inline int StopService(SC_HANDLE service, DWORD pollMilliseconds, double timeoutMilliseconds) {
    SERVICE_STATUS status{};
    if (!::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        DWORD error = ::GetLastError();
        if (error != ERROR_BROKEN_PIPE && error != ERROR_SERVICE_NOT_ACTIVE)
            return Fail("ControlService(SERVICE_CONTROL_STOP)", error);
    }
    if (!WaitForServiceState(service, SERVICE_STOPPED, pollMilliseconds, timeoutMilliseconds))
        return Fail("waiting for SERVICE_STOPPED", 0);
    return 0;
}

// A bench starts from a stopped service: one left running is stopped, and
// one still stopping is waited for. (A start right after the step before
// had stopped the service with "net stop" failed once with 1056, already
// running, at a load of 33.)
inline int StopIfRunning(SC_HANDLE service, DWORD pollMilliseconds, double timeoutMilliseconds) {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) return Fail("QueryServiceStatus", ::GetLastError());
    if (status.dwCurrentState == SERVICE_STOPPED) return 0;
    if (status.dwCurrentState != SERVICE_STOP_PENDING) return StopService(service, pollMilliseconds, timeoutMilliseconds);
    if (!WaitForServiceState(service, SERVICE_STOPPED, pollMilliseconds, timeoutMilliseconds))
        return Fail("waiting for SERVICE_STOPPED", 0);
    return 0;
}
