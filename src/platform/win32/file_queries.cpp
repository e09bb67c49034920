// Reading a whole file, and what the configuration check asks of the file
// system: what lies at a path, what kind of drive it is on, and where the
// service's programs are searched for.
#include "platform/platform.h"

#include <windows.h>

namespace {

constexpr DWORD ReadChunk = 64 * 1024;

// The service's environment block is built from the machine's variables.
constexpr const char* MachineEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Wine's ntdll exports its version; Windows' does not.
bool RunsUnderWine() {
    // The lookup takes no reference on the module, so there is no handle to release here.
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Reads Path from the registry instead of this process's own environment, which may differ. An
// empty result stands for every failure: the key does not open, the value cannot be read, or it is
// not a string.
std::string MachinePath() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, MachineEnvironmentKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    std::string raw(32768, '\0');
    DWORD type = 0;
    // One byte is held back from the 32768, because a registry string may be stored without its
    // terminator.
    DWORD size = static_cast<DWORD>(raw.size() - 1);
    LONG read = ::RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(raw.data()), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
    raw.resize(size);
    // The size counts a stored terminator, so the text is cut at the first zero: "C:\a" stored
    // with its zero arrives as 5 bytes and ends up 4 long.
    raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
    if (type == REG_SZ) return raw;
    std::string expanded(32768, '\0');
    DWORD length =
        ::ExpandEnvironmentStringsA(raw.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    // A length beyond the buffer is the size that would have been needed, not text that was
    // written. The raw value, with its %names% intact, is returned then.
    if (length == 0 || length > expanded.size()) return raw;
    // The returned length includes the terminating zero.
    expanded.resize(length - 1);
    return expanded;
}

}  // namespace

namespace os {

uint32_t GetFullPathNameA(const char* path, uint32_t size, char* buffer) {
    return ::GetFullPathNameA(path, size, buffer, nullptr);
}

// When the file does not open, content keeps its old value. When a later read fails, it holds the
// part read so far, so callers must check the result before using it.
int ReadWholeFile(const char* path, std::string* content) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    content->clear();
    char chunk[ReadChunk];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, chunk, ReadChunk, &read, nullptr)) {
            // CloseHandle may change the last error, so the read's error is put back after it.
            DWORD error = ::GetLastError();
            ::CloseHandle(file);
            ::SetLastError(error);
            return 0;
        }
        // A successful read of zero bytes marks the end of the file.
        if (read == 0) break;
        content->append(chunk, read);
    }
    ::CloseHandle(file);
    return 1;
}

uint32_t GetFileAttributesA(const char* path) { return ::GetFileAttributesA(path); }

static uint64_t FromFileTime(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int GetFileAttributesExA(const char* path, FileAttributeData* data) {
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &found)) return 0;
    *data = FileAttributeData{found.dwFileAttributes,         FromFileTime(found.ftCreationTime),
                              FromFileTime(found.ftLastAccessTime), FromFileTime(found.ftLastWriteTime),
                              found.nFileSizeHigh,             found.nFileSizeLow};
    return 1;
}

uint32_t GetDriveTypeA(const char* rootPath) { return ::GetDriveTypeA(rootPath); }

// Builds one list separated by semicolons, in search order, with the machine's Path last if there
// is one. Outside Wine the system folder comes both first and second; under Wine the Windows
// folder comes first and again after its System subfolder. On failure folders is left untouched.
int GetServiceSearchFolders(std::string* folders) {
    char system[MAX_PATH];
    char windows[MAX_PATH];
    UINT systemLength = ::GetSystemDirectoryA(system, MAX_PATH);
    // A result of MAX_PATH or more is the size required, and the buffer then holds no usable path.
    if (systemLength == 0 || systemLength >= MAX_PATH) return 0;
    UINT windowsLength = ::GetWindowsDirectoryA(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH) return 0;
    *folders = RunsUnderWine() ? windows : system;
    *folders = *folders + ";" + system + ";" + windows + "\\System;" + windows;
    std::string path = MachinePath();
    if (!path.empty()) *folders += ";" + path;
    return 1;
}

}  // namespace os
