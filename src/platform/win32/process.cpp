// Launching, asking to quit, ending and watching the supervised programs, and
// the logon and desktop lookups that their launch needs.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/win32/late_load.h"

// The seam's records are passed to the platform as they are.
static_assert(sizeof(STARTUPINFOA) == 68);
static_assert(sizeof(os::StartupInfo) == sizeof(STARTUPINFOA));
static_assert(offsetof(os::StartupInfo, lpDesktop) == offsetof(STARTUPINFOA, lpDesktop));
static_assert(offsetof(os::StartupInfo, dwFlags) == offsetof(STARTUPINFOA, dwFlags));
static_assert(offsetof(os::StartupInfo, wShowWindow) == offsetof(STARTUPINFOA, wShowWindow));
static_assert(offsetof(os::StartupInfo, hStdError) == offsetof(STARTUPINFOA, hStdError));
static_assert(sizeof(os::StartupInfoEx) == sizeof(STARTUPINFOEXA));
static_assert(offsetof(os::StartupInfoEx, lpAttributeList) == offsetof(STARTUPINFOEXA, lpAttributeList));
static_assert(sizeof(os::ProcessInformation) == sizeof(PROCESS_INFORMATION));
static_assert(offsetof(os::ProcessInformation, dwThreadId) ==
              offsetof(PROCESS_INFORMATION, dwThreadId));

// user32 is loaded at the first call that needs it rather than with the
// executable: under Wine its load holds a service start up by about 25 ms (the
// running report waits for it) and costs every administration run as much,
// though neither touches a desktop or a message queue.
namespace {

using GetThreadDesktopFunction = HDESK(WINAPI*)(DWORD);
using GetUserObjectInformationFunction = BOOL(WINAPI*)(HANDLE, int, void*, DWORD, DWORD*);
using PostThreadMessageFunction = BOOL(WINAPI*)(DWORD, UINT, WPARAM, LPARAM);

template <typename Function>
Function User32Function(LateBound& bound) {
    static std::atomic<HMODULE> user32{nullptr};
    return LateFunction<Function>(user32, "user32.dll", bound);
}

// An ANSI environment block given to CreateProcess is converted to UTF-16 by
// the platform into memory it frees without wiping: under Wine a scan of the
// service found that copy of every unprotected value, launch after launch.
// So the block is converted here, into memory of ours that is wiped as soon
// as the platform returns, and passed as UTF-16. The platform still copies
// it into the new process's parameters, which it frees unwiped as well: that
// copy, of the latest launch, stays until its memory is used again, and
// nothing outside the platform can reach it.
//
// create is called with the flags and the block to pass: the UTF-16 one, or
// null for the service's own environment.
template <typename Create>
BOOL CreateWithWideEnvironment(const char* environment, DWORD flags, Create create) {
    if (environment == nullptr) return create(flags, nullptr);
    size_t length = 0;  // the variables and the block's last null
    while (environment[length] != '\0' || environment[length + 1] != '\0') ++length;
    length += 2;
    // No more UTF-16 units than bytes, in any code page.
    size_t bytes = length * sizeof(wchar_t);
    auto* wide = static_cast<wchar_t*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (wide == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BOOL ok = FALSE;
    if (::MultiByteToWideChar(CP_ACP, 0, environment, static_cast<int>(length), wide, static_cast<int>(length)) != 0)
        ok = create(flags | CREATE_UNICODE_ENVIRONMENT, wide);
    DWORD error = ::GetLastError();
    ::SecureZeroMemory(wide, bytes);
    ::HeapFree(::GetProcessHeap(), 0, wide);
    ::SetLastError(error);
    return ok;
}

}  // namespace

namespace os {

// The list and the handle array it points to live in one block, the list
// first: the platform reads the array at the launch, not when the list is
// made, and the block's start is the list handed out.
Handle CreateHandleListAttribute(const Handle* handles, uint32_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    SIZE_T arrayAt = (size + alignof(HANDLE) - 1) / alignof(HANDLE) * alignof(HANDLE);
    SIZE_T arrayBytes = count * sizeof(HANDLE);
    char* block = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, arrayAt + arrayBytes));
    if (block == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(block);
    HANDLE* array = reinterpret_cast<HANDLE*>(block + arrayAt);
    for (uint32_t i = 0; i < count; ++i) array[i] = handles[i];
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        DWORD error = ::GetLastError();
        ::HeapFree(::GetProcessHeap(), 0, block);
        ::SetLastError(error);
        return nullptr;
    }
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, array, arrayBytes,
                                     nullptr, nullptr)) {
        DWORD error = ::GetLastError();
        ::DeleteProcThreadAttributeList(list);
        ::HeapFree(::GetProcessHeap(), 0, block);
        ::SetLastError(error);
        return nullptr;
    }
    return list;
}

void DeleteProcThreadAttributeList(Handle attributeList) {
    ::DeleteProcThreadAttributeList(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList));
    ::HeapFree(::GetProcessHeap(), 0, attributeList);
}

int GetOwnEnvironment(std::vector<std::string>* variables) {
    variables->clear();
    char* block = ::GetEnvironmentStringsA();
    if (block == nullptr) return 0;
    for (const char* at = block; *at != '\0'; at += std::strlen(at) + 1) variables->emplace_back(at);
    ::FreeEnvironmentStringsA(block);
    return 1;
}

int CreateProcessA(const char* applicationName, char* commandLine, int inheritHandles,
                   uint32_t creationFlags, const char* environment, const char* currentDirectory,
                   StartupInfo* startupInfo, ProcessInformation* processInformation) {
    return CreateWithWideEnvironment(environment, creationFlags, [&](DWORD flags, void* block) {
        return ::CreateProcessA(applicationName, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE, flags,
                                block, currentDirectory, reinterpret_cast<STARTUPINFOA*>(startupInfo),
                                reinterpret_cast<PROCESS_INFORMATION*>(processInformation));
    });
}

int LogonUserA(const char* userName, const char* domain, const char* password, uint32_t logonType,
               uint32_t logonProvider, Handle* token) {
    HANDLE obtained = nullptr;
    BOOL ok = ::LogonUserA(userName, domain, password, logonType, logonProvider, &obtained);
    *token = obtained;
    return ok;
}

int ImpersonateLoggedOnUser(Handle token) { return ::ImpersonateLoggedOnUser(token); }

int RevertToSelf() { return ::RevertToSelf(); }

int CreateProcessAsUserA(Handle token, const char* applicationName, char* commandLine,
                         int inheritHandles, uint32_t creationFlags, const char* environment,
                         const char* currentDirectory, StartupInfo* startupInfo,
                         ProcessInformation* processInformation) {
    return CreateWithWideEnvironment(environment, creationFlags, [&](DWORD flags, void* block) {
        return ::CreateProcessAsUserA(token, applicationName, commandLine, nullptr, nullptr,
                                      inheritHandles ? TRUE : FALSE, flags, block, currentDirectory,
                                      reinterpret_cast<STARTUPINFOA*>(startupInfo),
                                      reinterpret_cast<PROCESS_INFORMATION*>(processInformation));
    });
}

Handle GetThreadDesktop(uint32_t threadId) {
    static LateBound functionBound{"GetThreadDesktop"};
    auto function = User32Function<GetThreadDesktopFunction>(functionBound);
    return function != nullptr ? function(threadId) : nullptr;
}

// Windows writes the needed length unconditionally, so a caller without
// interest in it still gets somewhere for it to go.
int GetUserObjectInformationA(Handle object, int index, void* buffer, uint32_t length,
                              uint32_t* lengthNeeded) {
    static LateBound functionBound{"GetUserObjectInformationA"};
    auto function = User32Function<GetUserObjectInformationFunction>(functionBound);
    if (function == nullptr) return 0;
    DWORD needed = 0;
    BOOL ok = function(object, index, buffer, length, &needed);
    if (lengthNeeded != nullptr) *lengthNeeded = needed;
    return ok;
}

int PostThreadMessageA(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    static LateBound functionBound{"PostThreadMessageA"};
    auto function = User32Function<PostThreadMessageFunction>(functionBound);
    return function != nullptr ? function(threadId, message, wParam, lParam) : 0;
}

int SetPriorityClass(Handle process, uint32_t priorityClass) { return ::SetPriorityClass(process, priorityClass); }

int SetProcessAffinityMask(Handle process, uint32_t mask) { return ::SetProcessAffinityMask(process, mask); }

int GetOwnAffinityMasks(uint32_t* processMask, uint32_t* systemMask) {
    DWORD_PTR own = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &own, &system)) return 0;
    *processMask = static_cast<uint32_t>(own);
    *systemMask = static_cast<uint32_t>(system);
    return 1;
}

int TerminateProcess(Handle process, uint32_t exitCode) {
    return ::TerminateProcess(process, exitCode);
}

int GetExitCodeProcess(Handle process, uint32_t* exitCode) {
    DWORD code = 0;
    BOOL ok = ::GetExitCodeProcess(process, &code);
    if (ok) *exitCode = code;
    return ok;
}

static uint64_t Ticks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int GetProcessTimes(Handle process, uint64_t* creation, uint64_t* exit, uint64_t* kernel,
                    uint64_t* user) {
    FILETIME times[4] = {};
    if (!::GetProcessTimes(process, &times[0], &times[1], &times[2], &times[3])) return 0;
    *creation = Ticks(times[0]);
    *exit = Ticks(times[1]);
    if (kernel != nullptr) *kernel = Ticks(times[2]);
    if (user != nullptr) *user = Ticks(times[3]);
    return 1;
}

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
    return ::WaitForSingleObject(object, milliseconds);
}

int CloseHandle(Handle object) { return ::CloseHandle(object); }

}  // namespace os
