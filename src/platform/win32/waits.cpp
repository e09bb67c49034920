// Registered waits on process handles: the pool calls back with the WINAPI
// convention and one flag, the core's callback is a plain function, so each
// registration carries a small record that the thunk reads.
#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace {

// How long the unregistration of a wait on an ended process waits for its
// callback, which the wait thread runs within milliseconds.
constexpr DWORD CallbackWaitMilliseconds = 1000;

struct Registration {
    os::WaitCallback callback;
    void* context;
    HANDLE wait;
    HANDLE process;
    volatile LONG called;  // 1 once the callback has returned
};

VOID CALLBACK WaitThunk(PVOID parameter, BOOLEAN) {
    auto* registration = static_cast<Registration*>(parameter);
    registration->callback(registration->context);
    InterlockedExchange(&registration->called, 1);
}

}  // namespace

namespace os {

// The seam's wait handle is the record; the record lives until the blocking
// unregistration, after which no callback can still read it. The callback
// only hands the event on, so it runs on the wait thread itself: run on the
// pool's worker threads, kills and restarts under Wine grew the service from
// 9 to 44 threads that it kept.
int RegisterWaitForSingleObject(Handle* waitHandle, Handle process, WaitCallback callback, void* context) {
    auto* registration = new (std::nothrow) Registration{callback, context, nullptr, process, 0};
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
//
// Wine's pool races the unregistration of a wait against its wait thread's
// handling of that wait's object, just signalled: the unregistration then
// fails with 997, and a later one can crash inside the pool (measured: a
// program that ended a child and unregistered the wait on it at once failed
// so in the 74th of 300 tries, then faulted in ntdll; unregistered once the
// callback had run, 300 of 300 went through). A program's wait is let go of
// once the program has ended, so its callback is due: it is waited for
// first, and the wait is then unregistered whatever came of that.
int UnregisterWaitEx(Handle waitHandle) {
    auto* registration = static_cast<Registration*>(waitHandle);
    if (::WaitForSingleObject(registration->process, 0) == WAIT_OBJECT_0)
        for (DWORD waited = 0; registration->called == 0 && waited < CallbackWaitMilliseconds; ++waited) ::Sleep(1);
    if (!::UnregisterWaitEx(registration->wait, INVALID_HANDLE_VALUE)) return 0;
    delete registration;
    return 1;
}

}  // namespace os
