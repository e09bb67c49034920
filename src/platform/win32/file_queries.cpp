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

int ReadWholeFile(const char* path, std::string* content) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // Under Wine COM1 opens (as FILE_TYPE_CHAR), and its read waits for ever.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    content->clear();
    char chunk[ReadChunk];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, chunk, ReadChunk, &read, nullptr)) {
            DWORD error = ::GetLastError();
            ::CloseHandle(file);
            ::SetLastError(error);
            return 0;
        }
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

// The system folder, the 16-bit system folder and the Windows folder, in the
// order a program is looked for in them: ";SYSTEM;WINDOWS\System;WINDOWS".
static bool SystemFolders(std::string* folders) {
    char system[MAX_PATH];
    char windows[MAX_PATH];
    UINT systemLength = ::GetSystemDirectoryA(system, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH) return false;
    UINT windowsLength = ::GetWindowsDirectoryA(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH) return false;
    folders->append(";").append(system).append(";").append(windows).append("\\System;").append(windows);
    return true;
}

int GetServiceSearchFolders(std::string* folders) {
    char first[MAX_PATH];
    UINT length = RunsUnderWine() ? ::GetWindowsDirectoryA(first, MAX_PATH) : ::GetSystemDirectoryA(first, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    folders->assign(first);
    if (!SystemFolders(folders)) return 0;
    std::string path = MachinePath();
    if (!path.empty()) folders->append(";").append(path);
    return 1;
}

int GetOwnSearchFolders(std::string* folders) {
    char current[MAX_PATH];
    DWORD currentLength = ::GetCurrentDirectoryA(MAX_PATH, current);
    if (currentLength == 0 || currentLength >= MAX_PATH) return 0;
    folders->assign(current);
    if (!SystemFolders(folders)) return 0;
    std::string path(32768, '\0');
    DWORD length = ::GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    if (length > 0 && length < path.size()) folders->append(";").append(path, 0, length);
    return 1;
}

}  // namespace os

// Who may change a file: its owner and access list, the SIDs as text.
#include <aclapi.h>
#include <sddl.h>

namespace os {

namespace {

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return "";
    std::string copied = text;
    ::LocalFree(text);
    return copied;
}

}  // namespace

uint32_t GetNamedSecurityInfoA(const char* path, std::string* owner, bool* hasDacl, std::vector<AccessEntry>* entries) {
    PSID ownerSid = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = ::GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &ownerSid, nullptr, &dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) return result;
    *owner = SidText(ownerSid);
    *hasDacl = dacl != nullptr;
    entries->clear();
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        AccessEntry entry{header->AceType, header->AceFlags, 0, ""};
        // Allowed and denied entries share one layout; others keep no SID here.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            entry.mask = ace->Mask;
            entry.sid = SidText(&ace->SidStart);
        }
        entries->push_back(entry);
    }
    ::LocalFree(descriptor);
    return 0;
}

}  // namespace os

namespace os {

uint32_t GetFileType(Handle file) { return ::GetFileType(file); }

int GetFileInformationByHandle(Handle file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) return 0;
    *identity = FileIdentity{information.dwVolumeSerialNumber, information.nNumberOfLinks, information.nFileIndexHigh,
                             information.nFileIndexLow};
    return 1;
}

// FILE_INTERNAL_INFORMATION through ntdll, which every process has: looked
// up, not imported, as the running processes' listing is.
int GetFileIndex(Handle file, uint64_t* index) {
    using QueryInformationFileFunction = LONG(WINAPI*)(HANDLE, PVOID, PVOID, ULONG, ULONG);
    constexpr ULONG FileInternalInformation = 6;
    static const auto query = [] {
        HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<QueryInformationFileFunction>(reinterpret_cast<void (*)()>(
                                      ::GetProcAddress(ntdll, "NtQueryInformationFile")));
    }();
    // The I/O status block: a status and a count, pointer-sized each.
    ULONG_PTR status[2] = {};
    LARGE_INTEGER internal{};
    if (query != nullptr && query(file, status, &internal, sizeof internal, FileInternalInformation) >= 0) {
        *index = static_cast<uint64_t>(internal.QuadPart);
        return 1;
    }
    // Without it, or where it fails, the whole call gives the index, or the
    // error as the platform's own functions set it.
    FileIdentity identity{};
    if (!GetFileInformationByHandle(file, &identity)) return 0;
    *index = (static_cast<uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
    return 1;
}

uint32_t GetFinalPathNameByHandleA(Handle file, char* buffer, uint32_t size) {
    return ::GetFinalPathNameByHandleA(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too; FILE_READ_ATTRIBUTES
// asks for nothing that sharing could refuse.
Handle OpenToIdentify(const char* path) {
    HANDLE opened = ::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return opened != INVALID_HANDLE_VALUE ? opened : nullptr;
}

}  // namespace os
