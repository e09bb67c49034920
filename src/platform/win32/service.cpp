// The service's side of the Service Control Manager.
//
// The manager calls the service entry and the control handler as WINAPI
// (stdcall) routines, while the core hands plain functions over. Calling a
// plain function through a stdcall pointer corrupts the i686 stack, so the
// core's routines are kept here and the manager gets thunks that forward to
// them. The core runs one service per process, so one entry routine and one
// handler is all this supports.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

static_assert(sizeof(os::ServiceStatus) == sizeof(SERVICE_STATUS));
static_assert(offsetof(os::ServiceStatus, dwWaitHint) == offsetof(SERVICE_STATUS, dwWaitHint));

namespace {

// Set on one thread (main, or the entry thread) and called on another.
std::atomic<os::ServiceMainRoutine> ServiceMainCore{nullptr};
std::atomic<os::HandlerRoutine> HandlerCore{nullptr};

void WINAPI ServiceMainThunk(DWORD argc, LPSTR* argv) { ServiceMainCore.load()(argc, argv); }

void WINAPI HandlerThunk(DWORD control) { HandlerCore.load()(control); }

}  // namespace

namespace os {

int StartServiceCtrlDispatcherA(const ServiceTableEntry* table) {
    if (table[0].lpServiceProc == nullptr || table[1].lpServiceProc != nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ServiceMainCore.store(table[0].lpServiceProc);
    SERVICE_TABLE_ENTRYA platformTable[] = {
        {const_cast<char*>(table[0].lpServiceName), ServiceMainThunk}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherA(platformTable);
}

Handle RegisterServiceCtrlHandlerA(const char* serviceName, HandlerRoutine handler) {
    HandlerCore.store(handler);
    return ::RegisterServiceCtrlHandlerA(serviceName, HandlerThunk);
}

int SetServiceStatus(Handle statusHandle, ServiceStatus* status) {
    return ::SetServiceStatus(static_cast<SERVICE_STATUS_HANDLE>(statusHandle),
                              reinterpret_cast<SERVICE_STATUS*>(status));
}

}  // namespace os
