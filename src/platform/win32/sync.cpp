// Time, waiting, locks, events and threads within the process, named mutexes
// across processes, and the last error.
#include "platform/platform.h"

#include <windows.h>

#include <process.h>

#include <cstddef>
#include <new>

static_assert(sizeof(os::SystemTime) == sizeof(SYSTEMTIME));
static_assert(offsetof(os::SystemTime, wMilliseconds) == offsetof(SYSTEMTIME, wMilliseconds));
// The record lives inside the seam's room, which is larger for the double's sake.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(os::CriticalSection));
static_assert(alignof(CRITICAL_SECTION) <= alignof(os::CriticalSection));

static CRITICAL_SECTION* Record(os::CriticalSection* lock) {
    return reinterpret_cast<CRITICAL_SECTION*>(lock->opaque);
}

namespace os {

uint32_t GetLastError() { return ::GetLastError(); }

void SetLastError(uint32_t error) { ::SetLastError(error); }

void GetLocalTime(SystemTime* time) { ::GetLocalTime(reinterpret_cast<SYSTEMTIME*>(time)); }

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t GetTickCount64() { return ::GetTickCount64(); }

void InitializeCriticalSection(CriticalSection* lock) { ::InitializeCriticalSection(Record(lock)); }

void EnterCriticalSection(CriticalSection* lock) { ::EnterCriticalSection(Record(lock)); }

int TryEnterCriticalSection(CriticalSection* lock) { return ::TryEnterCriticalSection(Record(lock)) ? 1 : 0; }

void LeaveCriticalSection(CriticalSection* lock) { ::LeaveCriticalSection(Record(lock)); }

void DeleteCriticalSection(CriticalSection* lock) { ::DeleteCriticalSection(Record(lock)); }

Handle CreateMutexExA(const char* name, uint32_t flags, uint32_t desiredAccess) {
    return ::CreateMutexExA(nullptr, name, flags, desiredAccess);
}

int ReleaseMutex(Handle mutex) { return ::ReleaseMutex(mutex); }

// ThreadRoutine is a plain function, which on i686 is the cdecl routine the C
// runtime expects; the runtime closes the thread's handle when it ends.
intptr_t _beginthread(ThreadRoutine routine, unsigned stackSize, void* arg) {
    return static_cast<intptr_t>(::_beginthread(routine, stackSize, arg));
}

uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace os

namespace {

struct ThreadStart {
    os::ThreadRoutine routine;
    void* arg;
};

// The platform calls a thread's routine as a WINAPI function with one
// argument; the core's routine is a plain function.
DWORD WINAPI ThreadThunk(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.routine(start.arg);
    return 0;
}

}  // namespace

namespace os {

Handle CreateThread(ThreadRoutine routine, void* arg) {
    auto* start = new (std::nothrow) ThreadStart{routine, arg};
    if (start == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE thread = ::CreateThread(nullptr, 0, ThreadThunk, start, 0, nullptr);
    if (thread == nullptr) {
        DWORD error = ::GetLastError();
        delete start;
        ::SetLastError(error);
    }
    return thread;
}

Handle CreateEventA(int manualReset, int initialState) {
    return ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}

int SetEvent(Handle event) { return ::SetEvent(event); }

int ResetEvent(Handle event) { return ::ResetEvent(event); }

}  // namespace os
