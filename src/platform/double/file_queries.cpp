// The double's whole-file reads and file-system queries over its file store
// and its set of folders.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace {

constexpr uint32_t DriveNoRootDir = 1;
constexpr uint32_t DriveFixed = 3;
constexpr uint32_t FileAttributeNormal = 0x80;

const std::string* FileNamed(State& s, const std::string& path, std::string* stored = nullptr) {
    std::string folded = Folded(path);
    for (const auto& [name, content] : s.files)
        if (Folded(name) == folded) {
            if (stored != nullptr) *stored = name;
            return &content;
        }
    return nullptr;
}

// The first size bytes of a stored file, after the call was recorded.
// The devices that a path names as Wine resolves it, "\\.\NAME" (see
// GetFullPathNameA), with what opening one gave there: NUL, AUX and COM1
// open (as FILE_TYPE_CHAR), CON fails with 6; PRN, LPT1 and COM9 are missing.
uint32_t DeviceOpenError(const std::string& path) {
    std::string folded = Folded(path);
    if (folded == "\\\\.\\nul" || folded == "\\\\.\\aux" || folded == "\\\\.\\com1") return os::ERROR_NOT_SUPPORTED;
    if (folded == "\\\\.\\con") return os::ERROR_INVALID_HANDLE;
    return 0;
}

int ReadStored(State& s, const char* path, size_t size, std::string* content) {
    if (uint32_t error = DeviceOpenError(Text(path)); error != 0) {
        FailWith(s, error);
        return 0;
    }
    const std::string* file = FileNamed(s, Text(path));
    if (file == nullptr) {
        FailWith(s, os::ERROR_FILE_NOT_FOUND);
        return 0;
    }
    *content = file->substr(0, size);
    Succeeded();
    return 1;
}

}  // namespace

namespace os {

int ReadWholeFile(const char* path, std::string* content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ReadWholeFile %s", Text(path).c_str());
    return !ScriptedToFail(s, "ReadWholeFile") && ReadStored(s, path, std::string::npos, content);
}

int ReadFileStart(const char* path, uint32_t size, std::string* content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ReadFileStart %s size=%u", Text(path).c_str(), size);
    return !ScriptedToFail(s, "ReadFileStart") && ReadStored(s, path, size, content);
}

// A reserved device name as the last part of a path, with any extension or a
// closing colon, in any folder: "NUL", "nul.ini", "C:\\x\\com1.ini", "NUL:"
// (measured under Wine: each resolves to "\\\\.\\" and the name as written).
std::string DeviceNamed(const std::string& path) {
    size_t start = path.find_last_of("\\/");
    std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
    name = name.substr(0, name.find_first_of(".:"));
    std::string folded = Folded(name);
    bool numbered = folded.size() == 4 && (folded.rfind("com", 0) == 0 || folded.rfind("lpt", 0) == 0) &&
                    folded[3] >= '1' && folded[3] <= '9';
    if (numbered || folded == "con" || folded == "prn" || folded == "aux" || folded == "nul") return name;
    return "";
}

// Relative to the folder fake::SetCurrentFolder gave; "." and ".." are not
// folded, nor a path on a drive without a separator after its colon.
uint32_t GetFullPathNameA(const char* path, uint32_t size, char* buffer) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetFullPathNameA %s", Text(path).c_str());
    if (ScriptedToFail(s, "GetFullPathNameA")) return 0;
    std::string given = Text(path);
    std::string full;
    std::string device = DeviceNamed(given);
    if (!device.empty() && given.rfind("\\\\", 0) != 0)
        full = "\\\\.\\" + device;
    else if (given.size() >= 2 && given[0] == '\\' && given[1] == '\\')
        full = given;
    else if (given.size() >= 3 && given[1] == ':' && (given[2] == '\\' || given[2] == '/'))
        full = given;
    else if (!given.empty() && (given[0] == '\\' || given[0] == '/'))
        full = s.currentFolder.substr(0, 2) + given;
    else
        full = s.currentFolder + "\\" + given;
    if (full.size() >= size) return static_cast<uint32_t>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    Succeeded();
    return static_cast<uint32_t>(full.size());
}

uint32_t GetFileAttributesA(const char* path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetFileAttributesA %s", Text(path).c_str());
    if (ScriptedToFail(s, "GetFileAttributesA")) return INVALID_FILE_ATTRIBUTES;
    std::string folded = Folded(Text(path));
    // A folder named with a closing backslash is the same folder.
    if (folded.size() > 3 && folded.back() == '\\') folded.pop_back();
    if (std::find(s.folders.begin(), s.folders.end(), folded) != s.folders.end()) {
        Succeeded();
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    if (FileNamed(s, Text(path)) != nullptr) {
        Succeeded();
        return FileAttributeNormal;
    }
    FailWith(s, ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

int GetFileAttributesExA(const char* path, FileAttributeData* data) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetFileAttributesExA %s", Text(path).c_str());
    if (ScriptedToFail(s, "GetFileAttributesExA")) return 0;
    if (InMissingDirectory(s, Text(path))) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string folded = Folded(Text(path));
    if (std::find(s.folders.begin(), s.folders.end(), folded) != s.folders.end()) {
        *data = FileAttributeData{FILE_ATTRIBUTE_DIRECTORY, 0, 0, 0, 0, 0};
        Succeeded();
        return 1;
    }
    std::string stored;
    const std::string* file = FileNamed(s, Text(path), &stored);
    if (file == nullptr) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    uint64_t size = file->size();
    auto written = s.writtenAt.find(stored);
    uint64_t writeTime = FileTimeOf(written == s.writtenAt.end() ? 0 : written->second);
    *data = FileAttributeData{FileAttributeNormal, 0, 0, writeTime, static_cast<uint32_t>(size >> 32),
                              static_cast<uint32_t>(size)};
    Succeeded();
    return 1;
}

uint32_t GetDriveTypeA(const char* rootPath) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetDriveTypeA %s", Text(rootPath).c_str());
    // It has no failure of its own: an unusable root reads as no drive.
    if (ScriptedToFail(s, "GetDriveTypeA")) return DriveNoRootDir;
    Succeeded();
    auto found = s.driveTypes.find(Folded(Text(rootPath)));
    return found == s.driveTypes.end() ? DriveFixed : found->second;
}

uint32_t GetNamedSecurityInfoA(const char* path, std::string* owner, bool* hasDacl, std::vector<AccessEntry>* entries) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetNamedSecurityInfoA %s", Text(path).c_str());
    if (ScriptedToFail(s, "GetNamedSecurityInfoA")) return LastErrorOfThisThread();
    std::string folded = Folded(Text(path));
    if (folded.size() > 3 && folded.back() == '\\') folded.pop_back();
    auto scripted = s.security.find(folded);
    if (scripted != s.security.end()) {
        *owner = scripted->second.owner;
        *hasDacl = scripted->second.hasDacl;
        *entries = scripted->second.entries;
    } else if (FileNamed(s, Text(path)) != nullptr ||
               std::find(s.folders.begin(), s.folders.end(), folded) != s.folders.end()) {
        *owner = fake::AdministratorsSid;
        *hasDacl = true;
        *entries = {{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F01FF, fake::SystemSid},
                    {ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F01FF, fake::AdministratorsSid},
                    {ACCESS_ALLOWED_ACE_TYPE, 0, 0x1200A9, "S-1-5-32-545"}};
    } else {
        return ERROR_FILE_NOT_FOUND;
    }
    Succeeded();
    return 0;
}

int GetOwnSearchFolders(std::string* folders) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetOwnSearchFolders");
    if (ScriptedToFail(s, "GetOwnSearchFolders")) return 0;
    *folders = s.serviceSearchFolders;
    Succeeded();
    return 1;
}

int GetServiceSearchFolders(std::string* folders) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetServiceSearchFolders");
    if (ScriptedToFail(s, "GetServiceSearchFolders")) return 0;
    *folders = s.serviceSearchFolders;
    Succeeded();
    return 1;
}

}  // namespace os

namespace fake {

void SetFile(const std::string& path, const std::string& content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.files[path] = content;
    s.writtenAt[path] = s.clock;
}

void AddFolder(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.folders.push_back(Folded(path));
}

void SetCurrentFolder(const std::string& folder) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.currentFolder = folder;
}

void SetDriveType(const std::string& rootPath, uint32_t type) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.driveTypes[Folded(rootPath)] = type;
}

void SetSecurity(const std::string& path, const Security& security) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.security[Folded(path)] = security;
}

void SetServiceSearchFolders(const std::string& folders) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.serviceSearchFolders = folders;
}

}  // namespace fake
