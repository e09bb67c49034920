// The module's name, INI lookups, appending to the log and the console.
#include "platform/platform.h"

#include <windows.h>

namespace {

// Far past any real end of file, so that the lock never blocks a reader.
constexpr DWORD LockOffsetHigh = 1u << 30;  // offset 2^62
constexpr DWORD LockRetryMilliseconds = 5;
// A writer that holds the lock longer than this is taken to be stuck: writing
// unlocked then risks a mixed entry, waiting on would hang every log write.
constexpr DWORD LockWaitMilliseconds = 2000;

bool LockForAppend(HANDLE file, OVERLAPPED* range) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, range))
            return true;
        // Only a lock held by another writer is worth waiting for.
        if (::GetLastError() != ERROR_LOCK_VIOLATION) return false;
        if (::GetTickCount() - start >= LockWaitMilliseconds) return false;
        ::Sleep(LockRetryMilliseconds);
    }
}

bool WriteAll(HANDLE file, const char* data, size_t length) {
    while (length > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) || written == 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

}  // namespace

namespace os {

uint32_t GetModuleFileNameA(Handle module, char* buffer, uint32_t size) {
    return ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
}

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName) {
    return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, fileName);
}

// The supervised programs are launched with handle inheritance on, so the
// log's handle must not be inheritable: a program would keep the file open.
int AppendToFile(const char* path, const char* data, size_t length) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    OVERLAPPED range{};
    range.OffsetHigh = LockOffsetHigh;
    bool locked = LockForAppend(file, &range);
    LARGE_INTEGER none{};
    bool written = ::SetFilePointerEx(file, none, nullptr, FILE_END) && WriteAll(file, data, length);
    if (locked) ::UnlockFileEx(file, 0, 1, 0, &range);
    ::CloseHandle(file);
    return written ? 1 : 0;
}

static void WriteStandardHandle(DWORD which, const char* data, size_t length) {
    HANDLE output = ::GetStdHandle(which);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    WriteAll(output, data, length);
}

void WriteStandardOutput(const char* data, size_t length) { WriteStandardHandle(STD_OUTPUT_HANDLE, data, length); }

void WriteStandardError(const char* data, size_t length) { WriteStandardHandle(STD_ERROR_HANDLE, data, length); }

}  // namespace os
