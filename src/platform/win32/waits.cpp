// Registered waits on process handles: the pool calls back with the WINAPI
// convention and one flag, the core's callback is a plain function, so each
// registration carries a small record that the thunk reads.
#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace {

struct Registration {
    os::WaitCallback callback;
    void* context;
    HANDLE wait;
};

VOID CALLBACK WaitThunk(PVOID parameter, BOOLEAN) {
    auto* registration = static_cast<Registration*>(parameter);
    registration->callback(registration->context);
}

}  // namespace

namespace os {

// The seam's wait handle is the record; the record lives until the blocking
// unregistration, after which no callback can still read it. The callback
// only hands the event on, so it runs on the wait thread itself: run on the
// pool's worker threads, kills and restarts under Wine grew the service from
// 9 to 44 threads that it kept.
int RegisterWaitForSingleObject(Handle* waitHandle, Handle process, WaitCallback callback, void* context) {
    auto* registration = new (std::nothrow) Registration{callback, context, nullptr};
    if (registration == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!::RegisterWaitForSingleObject(&registration->wait, process, WaitThunk, registration, INFINITE,
                                       WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
        DWORD error = ::GetLastError();
        delete registration;
        ::SetLastError(error);
        return 0;
    }
    *waitHandle = registration;
    return 1;
}

// A wait that could not be unregistered may still call back: its record is
// left to the end of the process.
int UnregisterWaitEx(Handle waitHandle) {
    auto* registration = static_cast<Registration*>(waitHandle);
    if (!::UnregisterWaitEx(registration->wait, INVALID_HANDLE_VALUE)) return 0;
    delete registration;
    return 1;
}

}  // namespace os
