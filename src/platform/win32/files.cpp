// The module's name, INI lookups, appending to the log and the console.
#include "platform/platform.h"

#include <windows.h>

namespace {

// WriteFile may take fewer bytes than it was given, so the loop continues from where it stopped:
// after 30 of 100 bytes, 70 remain. A write of zero bytes counts as failure, as the loop could
// otherwise run forever. A length of zero succeeds without a write.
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

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) {
    return ::GetPrivateProfileSectionA(section, buffer, size, fileName);
}

// Not inheritable, whatever a launch inherits: a program would keep the file
// open. The file takes no lock of any kind, since whoever can read it could
// take that lock too and stall every writer.
int AppendToFile(const char* path, const char* data, size_t length) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER none{};
    // OPEN_ALWAYS leaves an existing file's content in place but starts at offset 0, so without
    // this move the new data would overwrite the oldest.
    bool written = ::SetFilePointerEx(file, none, nullptr, FILE_END) && WriteAll(file, data, length);
    // Kept across CloseHandle for the caller. It means something only when the result is 0, since
    // opening an existing file with OPEN_ALWAYS sets ERROR_ALREADY_EXISTS even on success.
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return written ? 1 : 0;
}

// An existing file is emptied and written over, not refused. The share mode of 0 keeps others from
// opening it until it is closed. A failed write leaves the partial file behind.
int WriteNewFile(const char* path, const char* data, size_t length) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    bool written = WriteAll(file, data, length);
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!written) ::SetLastError(error);
    return written ? 1 : 0;
}

int MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
    return ::MoveFileExA(existingPath, newPath, flags);
}

static void WriteStandardHandle(DWORD which, const char* data, size_t length) {
    HANDLE output = ::GetStdHandle(which);
    // A process may have no standard handles, as a service usually does not; the text is then
    // dropped. A failed write is ignored too, so callers never learn of either.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    WriteAll(output, data, length);
}

void WriteStandardOutput(const char* data, size_t length) { WriteStandardHandle(STD_OUTPUT_HANDLE, data, length); }

void WriteStandardError(const char* data, size_t length) { WriteStandardHandle(STD_ERROR_HANDLE, data, length); }

}  // namespace os
