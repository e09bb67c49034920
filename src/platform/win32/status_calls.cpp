// What the status file's writer and its reader need of the system besides
// files and the manager: the time, local time, and other processes.
#include "platform/platform.h"

#include <windows.h>
#include <winternl.h>

namespace {

using QuerySystemInformationFunction = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

FILETIME FileTimeOf(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

uint64_t TicksOf(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

namespace os {

uint64_t GetSystemTimeAsFileTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return TicksOf(now);
}

// The offset is that of the moment itself, daylight saving time included,
// not today's.
int LocalTimeOf(uint64_t fileTime, SystemTime* local, int* utcOffsetMinutes) {
    FILETIME utcTime = FileTimeOf(fileTime), localTime{};
    SYSTEMTIME utc{}, converted{};
    if (!::FileTimeToSystemTime(&utcTime, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &converted) ||
        !::SystemTimeToFileTime(&converted, &localTime))
        return 0;
    int64_t ahead = static_cast<int64_t>(TicksOf(localTime) - (fileTime - fileTime % 10000));
    *utcOffsetMinutes = static_cast<int>(ahead / 600000000);
    *reinterpret_cast<SYSTEMTIME*>(local) = converted;
    return 1;
}

int GetOwnProcess(uint32_t* processId, uint64_t* creationTime) {
    FILETIME times[4] = {};
    if (!::GetProcessTimes(::GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3])) return 0;
    *processId = ::GetCurrentProcessId();
    *creationTime = TicksOf(times[0]);
    return 1;
}

// ntdll is in every process: the function is looked up, not imported, so the
// executable's imports stay those of kernel32, advapi32, user32 and msvcrt.
int GetRunningProcesses(std::vector<RunningProcess>* processes) {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    auto query = ntdll == nullptr ? nullptr
                                  : reinterpret_cast<QuerySystemInformationFunction>(reinterpret_cast<void (*)()>(
                                        ::GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return 0;
    std::vector<unsigned char> buffer(256 * 1024);
    LONG status = StatusInfoLengthMismatch;
    // The list can grow between two calls: a few tries with room to spare.
    for (int attempt = 0; attempt < 4 && status == StatusInfoLengthMismatch; ++attempt) {
        ULONG needed = 0;
        status = query(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == StatusInfoLengthMismatch) buffer.resize(needed > buffer.size() ? needed + 65536 : buffer.size() * 2);
    }
    if (status < 0) {
        ::SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    processes->clear();
    for (size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
        processes->push_back(RunningProcess{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry->UniqueProcessId)),
                                            static_cast<uint64_t>(entry->CreateTime.QuadPart),
                                            static_cast<uint32_t>(
                                                reinterpret_cast<uintptr_t>(entry->InheritedFromUniqueProcessId)),
                                            entry->VirtualMemoryCounters.PagefileUsage,
                                            static_cast<uint64_t>(entry->UserTime.QuadPart) +
                                                static_cast<uint64_t>(entry->KernelTime.QuadPart),
                                            entry->VirtualMemoryCounters.PagefileUsage == static_cast<SIZE_T>(-1)});
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
    }
    return 1;
}

Handle OpenProcess(uint32_t desiredAccess, int inheritHandle, uint32_t processId) {
    return ::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId);
}

}  // namespace os
