// The pipes that carry programs' output to the service, the completion port
// that they are read on, and the files that output goes to.
//
// An anonymous pipe cannot be read overlapped, so each program gets a named
// pipe of one instance, made under a name no one has used: with
// FILE_FLAG_FIRST_PIPE_INSTANCE the creation fails rather than join a pipe
// that someone else made first under that name, and with one instance,
// taken by the service's own write end at once, no one else can connect.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

static_assert(sizeof(os::Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(os::Overlapped, hEvent) == offsetof(OVERLAPPED, hEvent));

// What the pipe holds before a writer waits for the service to read.
constexpr DWORD OutputPipeBytes = 64 * 1024;

namespace os {

int CreateOutputPipe(Handle* readEnd, Handle* writeEnd) {
    static std::atomic<unsigned long> made{0};
    *readEnd = nullptr;
    *writeEnd = nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\quorvane-output-%lu-%lu-%lu",
                  static_cast<unsigned long>(::GetCurrentProcessId()), ++made,
                  static_cast<unsigned long>(::GetTickCount()));
    SECURITY_ATTRIBUTES kept{sizeof kept, nullptr, FALSE};
    HANDLE read = ::CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                     1, 0, OutputPipeBytes, 0, &kept);
    if (read == INVALID_HANDLE_VALUE) return 0;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE write = ::CreateFileA(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        ::CloseHandle(read);
        ::SetLastError(error);
        return 0;
    }
    *readEnd = read;
    *writeEnd = write;
    return 1;
}

Handle CreateIoCompletionPort(Handle file, Handle existingPort, uintptr_t key) {
    return ::CreateIoCompletionPort(file != nullptr ? file : INVALID_HANDLE_VALUE, existingPort, key, 1);
}

int GetQueuedCompletionStatus(Handle port, uint32_t* bytes, uintptr_t* key, Overlapped** overlapped,
                              uint32_t milliseconds) {
    DWORD transferred = 0;
    ULONG_PTR completionKey = 0;
    LPOVERLAPPED done = nullptr;
    BOOL ok = ::GetQueuedCompletionStatus(port, &transferred, &completionKey, &done, milliseconds);
    *bytes = transferred;
    *key = completionKey;
    *overlapped = reinterpret_cast<Overlapped*>(done);
    return ok;
}

int PostQueuedCompletionStatus(Handle port, uint32_t bytes, uintptr_t key, Overlapped* overlapped) {
    return ::PostQueuedCompletionStatus(port, bytes, key, reinterpret_cast<LPOVERLAPPED>(overlapped));
}

int ReadFile(Handle file, void* buffer, uint32_t size, Overlapped* overlapped) {
    return ::ReadFile(file, buffer, size, nullptr, reinterpret_cast<LPOVERLAPPED>(overlapped));
}

static Handle ClosedOnFailure(HANDLE file) {
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return nullptr;
}

Handle OpenAppendFile(const char* path, uint64_t* size, char* lastByte) {
    SECURITY_ATTRIBUTES kept{sizeof kept, nullptr, FALSE};
    DWORD access = lastByte != nullptr ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    HANDLE file = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &kept,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER none{}, end{};
    if (!::SetFilePointerEx(file, none, &end, FILE_END)) return ClosedOnFailure(file);
    *size = static_cast<uint64_t>(end.QuadPart);
    if (lastByte == nullptr) return file;
    *lastByte = 0;
    if (end.QuadPart == 0) return file;
    // The read leaves the file's pointer at its end again.
    LARGE_INTEGER back{};
    back.QuadPart = -1;
    DWORD read = 0;
    if (!::SetFilePointerEx(file, back, nullptr, FILE_END) || !::ReadFile(file, lastByte, 1, &read, nullptr))
        return ClosedOnFailure(file);
    if (read != 1) {
        ::SetLastError(ERROR_HANDLE_EOF);
        return ClosedOnFailure(file);
    }
    return file;
}

Handle OpenInheritedFileAtEnd(const char* path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(file, none, nullptr, FILE_END)) return ClosedOnFailure(file);
    return file;
}

int WriteFile(Handle file, const void* data, uint32_t length, uint32_t* written) {
    DWORD done = 0;
    BOOL ok = ::WriteFile(file, data, length, &done, nullptr);
    *written = done;
    if (ok && done < length) {
        ::SetLastError(ERROR_DISK_FULL);
        return 0;
    }
    return ok;
}

int DeleteFileA(const char* path) { return ::DeleteFileA(path); }

}  // namespace os
