// The double's whole-file reads and file-system queries over its file store
// and its set of folders.
#include <algorithm>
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

}  // namespace

namespace os {

int ReadWholeFile(const char* path, std::string* content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ReadWholeFile %s", Text(path).c_str());
    if (ScriptedToFail(s, "ReadWholeFile")) return 0;
    const std::string* file = FileNamed(s, Text(path));
    if (file == nullptr) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    *content = *file;
    Succeeded();
    return 1;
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
    std::string stored;
    if (FileNamed(s, Text(path), &stored) == nullptr) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    auto written = s.writtenAt.find(stored);
    data->dwFileAttributes = FileAttributeNormal;
    data->ftLastWriteTime = FileTimeOf(written == s.writtenAt.end() ? 0 : written->second);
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

void SetDriveType(const std::string& rootPath, uint32_t type) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.driveTypes[Folded(rootPath)] = type;
}

void SetServiceSearchFolders(const std::string& folders) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.serviceSearchFolders = folders;
}

}  // namespace fake
