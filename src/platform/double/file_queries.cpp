// The double's whole-file reads and file-system queries over its file store
// and its set of folders.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace {

// Answers whole-file reads and questions about paths, drives and security from the double's shared
// in-memory state, which the setters in namespace fake fill. Each os:: function takes the state's
// mutex, records its call, asks ScriptedToFail and only then looks at the state, so a scripted
// failure wins over whatever is stored. Stored files keep the spelling they were given and are
// found by a scan that folds both names, while folders, drive roots and security entries are
// stored folded and looked up by a folded path. The setters take the same mutex but add nothing to
// the call record.
constexpr uint32_t DriveNoRootDir = 1;
constexpr uint32_t DriveFixed = 3;
constexpr uint32_t FileAttributeNormal = 0x80;

// Scans because the keys of files keep their original spelling, so a direct lookup would miss a
// name that differs in case. If two spellings of one name are stored, the first in iteration order
// wins. The pointer leads into the store, so use it only while the mutex is held.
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
    if (ScriptedToFail(s, "ReadWholeFile")) return 0;
    // An INI that a test gave only as lookups reads as the text that
    // answers them.
    if (FileNamed(s, Text(path)) == nullptr && IniTextOf(s, Text(path), content)) {
        Succeeded();
        return 1;
    }
    return ReadStored(s, path, std::string::npos, content);
}

int ReadFileStart(const char* path, uint32_t size, std::string* content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ReadFileStart %s size=%u", Text(path).c_str(), size);
    // A size beyond the end is no failure, since substr clamps it: of "abcdef", size 4 gives
    // "abcd" and size 10 gives all six characters.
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
    // The limit of three characters below keeps a drive root such as "c:\" whole; cut to "c:" it
    // would no longer match the root as AddFolder stores it.
    std::string folded = Folded(Text(path));
    // A folder named with a closing backslash is the same folder.
    if (folded.size() > 3 && folded.back() == '\\') folded.pop_back();
    if (std::find(s.folders.begin(), s.folders.end(), folded) != s.folders.end()) {
        Succeeded();
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    // Looks up the path as given, not the trimmed one, so a closing backslash does not turn a
    // file's name into a match.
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
    // Tested before the store, so a file still stored under a directory marked missing is reported
    // as an absent path, not found.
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
    // Receives the key as stored, because writtenAt is keyed by that spelling and the caller's may
    // differ in case.
    std::string stored;
    const std::string* file = FileNamed(s, Text(path), &stored);
    if (file == nullptr) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Reported in two 32-bit halves, high first: 4294967301 bytes give 1 and 5.
    uint64_t size = file->size();
    // A file without a recorded write time counts as written at clock 0.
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
    // The return value is itself the error code, with 0 for success, so the scripted error is
    // handed back rather than a plain 0.
    if (ScriptedToFail(s, "GetNamedSecurityInfoA")) return LastErrorOfThisThread();
    std::string folded = Folded(Text(path));
    if (folded.size() > 3 && folded.back() == '\\') folded.pop_back();
    // A scripted entry is taken before any check that the path exists, so a test can give security
    // to a path with no file or folder behind it.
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

// Gives the same text as GetServiceSearchFolders but under its own call name, so a test can count
// or fail either one alone.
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

namespace {

bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && Folded(text.substr(0, prefix.size())) == Folded(prefix);
}

// A device's name, as Windows knows it in any folder and with any extension
// (or whole after "\\.\").
bool IsDeviceName(std::string name, bool whole) {
    if (!whole) {
        size_t dot = name.find('.');
        if (dot != std::string::npos) name.resize(dot);
        while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
    }
    std::string folded = Folded(name);
    if (folded == "nul" || folded == "con" || folded == "prn" || folded == "aux" || folded == "conout$" ||
        folded == "conin$")
        return true;
    return folded.size() == 4 && (folded.rfind("com", 0) == 0 || folded.rfind("lpt", 0) == 0) && folded[3] >= '1' &&
           folded[3] <= '9';
}

// '/' as '\', doubled separators, "." and "..", and the dots and blanks that
// end a name folded; the root ("C:" or "\\server\share") kept above "..".
std::string Normalized(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (c == '/') c = '\\';
    std::string root;
    size_t at = 0;
    if (text.size() >= 2 && text[1] == ':') {
        root = text.substr(0, 2);
        at = 2;
    } else if (text.rfind("\\\\", 0) == 0) {
        size_t server = text.find('\\', 2);
        size_t share = server == std::string::npos ? std::string::npos : text.find('\\', server + 1);
        at = share == std::string::npos ? text.size() : share;
        root = text.substr(0, at);
    }
    std::vector<std::string> parts;
    while (at < text.size()) {
        size_t end = text.find('\\', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        if (part != "." && part != "..")
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    // A relative path stays relative.
    bool rooted = !root.empty() || (!text.empty() && text[0] == '\\');
    std::string normal = root;
    for (const std::string& part : parts) normal += (rooted || normal.size() > root.size() ? "\\" : "") + part;
    return normal;
}

std::string FinalPathOfKey(const std::string& key) {
    return key.rfind("\\\\", 0) == 0 ? "\\\\?\\UNC\\" + key.substr(2) : "\\\\?\\" + key;
}

}  // namespace

namespace fake::detail {

ResolvedPath ResolvePath(State& s, const std::string& path) {
    std::string rest = path;
    bool prefixed = rest.rfind("\\\\?\\", 0) == 0 || rest.rfind("\\\\.\\", 0) == 0;
    bool raw = rest.rfind("\\\\?\\", 0) == 0;
    if (prefixed) {
        rest = rest.substr(4);
        if (raw && StartsWithFolded(rest, "UNC\\")) rest = "\\" + rest.substr(3);
        if (StartsWithFolded(rest, "pipe\\")) return ResolvedPath{path, path, 3};
        if (rest.find('\\') == std::string::npos && IsDeviceName(rest, true)) return ResolvedPath{path, path, 2};
    } else {
        size_t cut = path.find_last_of("\\/");
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
        if (IsDeviceName(name, false)) return ResolvedPath{path, path, 2};
    }
    std::string current = raw ? rest : Normalized(rest);
    // A file's own data stream is the file.
    if (current.size() > 7 && Folded(current.substr(current.size() - 7)) == "::$data") current.resize(current.size() - 7);
    std::string hardName;
    for (int hops = 0; hops < 8; ++hops) {
        std::string folded = Folded(current);
        const std::pair<const std::string, std::pair<std::string, fake::LinkKind>>* best = nullptr;
        for (const auto& link : s.links) {
            const std::string& name = link.first;
            bool whole = folded == name;
            bool under = folded.size() > name.size() && folded.compare(0, name.size(), name) == 0 &&
                         folded[name.size()] == '\\';
            if ((whole || under) && (best == nullptr || name.size() > best->first.size())) best = &link;
        }
        if (best == nullptr) break;
        std::string linked = best->second.first + current.substr(best->first.size());
        if (best->second.second == fake::LinkKind::Hard && folded == best->first) hardName = current;
        current = linked;
    }
    std::string key = current;
    for (const auto& [name, content] : s.files)
        if (Folded(name) == Folded(current)) key = name;
    return ResolvedPath{key, FinalPathOfKey(hardName.empty() ? key : hardName), 1};
}

bool FolderExists(State& s, const std::string& folder) {
    std::string folded = Folded(folder);
    if (std::find(s.folders.begin(), s.folders.end(), folded) != s.folders.end()) return true;
    for (const auto& [name, content] : s.files) {
        std::string stored = Folded(name);
        if (stored.size() > folded.size() && stored.compare(0, folded.size(), folded) == 0 &&
            stored[folded.size()] == '\\')
            return true;
    }
    return false;
}

}  // namespace fake::detail

namespace os {

uint32_t GetFileType(Handle file) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, file, HandleKind::File, "GetFileType");
    Record(s, "GetFileType %s", info ? info->path.c_str() : "unknown");
    if (ScriptedToFail(s, "GetFileType")) return FILE_TYPE_UNKNOWN;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    Succeeded();
    return info->fileType;
}

// The file of a disk that an identity call names, recorded and its scripted
// failure taken; null (the error set) for a handle that is none. Measured
// under Wine: the calls fail on NUL, which is no file of a disk. Its index is
// drawn at its first look.
static HandleInfo* DiskFileOf(State& s, Handle file, const char* call, uint32_t** index) {
    HandleInfo* info = UseHandle(s, file, HandleKind::File, call);
    Record(s, "%s %s", call, info ? info->path.c_str() : "unknown");
    if (ScriptedToFail(s, call)) return nullptr;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (info->fileType != FILE_TYPE_DISK) {
        FailWith(s, 1);  // ERROR_INVALID_FUNCTION
        return nullptr;
    }
    *index = &s.fileIndexes[Folded(info->path)];
    if (**index == 0) **index = ++s.lastFileIndex;
    return info;
}

int GetFileInformationByHandle(Handle file, FileIdentity* identity) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint32_t* index = nullptr;
    HandleInfo* info = DiskFileOf(s, file, "GetFileInformationByHandle", &index);
    if (info == nullptr) return 0;
    std::string key = Folded(info->path);
    uint32_t links = 1;
    for (const auto& [name, link] : s.links)
        if (link.second == fake::LinkKind::Hard && Folded(link.first) == key) ++links;
    char drive = key.size() >= 2 && key[1] == ':' ? key[0] : '\\';
    *identity = FileIdentity{0x5E1A0000u + static_cast<unsigned char>(drive), links, 0, *index};
    Succeeded();
    return 1;
}

int GetFileIndex(Handle file, uint64_t* index) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint32_t* drawn = nullptr;
    if (DiskFileOf(s, file, "GetFileIndex", &drawn) == nullptr) return 0;
    *index = *drawn;
    Succeeded();
    return 1;
}

uint32_t GetFinalPathNameByHandleA(Handle file, char* buffer, uint32_t size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, file, HandleKind::File, "GetFinalPathNameByHandleA");
    Record(s, "GetFinalPathNameByHandleA %s size=%u", info ? info->path.c_str() : "unknown", size);
    if (ScriptedToFail(s, "GetFinalPathNameByHandleA")) return 0;
    if (info == nullptr || info->fileType != FILE_TYPE_DISK) {
        FailWith(s, info == nullptr ? ERROR_INVALID_HANDLE : 1);
        return 0;
    }
    const std::string& path = info->finalPath;
    if (path.size() >= size) return static_cast<uint32_t>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    Succeeded();
    return static_cast<uint32_t>(path.size());
}

Handle OpenToIdentify(const char* path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "OpenToIdentify %s", Text(path).c_str());
    if (ScriptedToFail(s, "OpenToIdentify")) return nullptr;
    ResolvedPath resolved = ResolvePath(s, Text(path));
    if (resolved.type == FILE_TYPE_DISK && s.files.count(resolved.key) == 0 && !FolderExists(s, resolved.key)) {
        FailWith(s, InMissingDirectory(s, resolved.key) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Handle opened = OpenHandle(s, HandleKind::File, "identify " + resolved.key);
    HandleInfo& info = s.handles[opened];
    info.path = resolved.key;
    info.fileType = resolved.type;
    info.finalPath = resolved.finalPath;
    Succeeded();
    return opened;
}

}  // namespace os

namespace fake {

void SetFile(const std::string& path, const std::string& content) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.files[path] = content;
    // Stamps the virtual clock, from which GetFileAttributesExA derives the write time.
    s.writtenAt[path] = s.clock;
}

void AddFolder(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Give the folder without a closing backslash unless it is a drive root, because
    // GetFileAttributesA and GetNamedSecurityInfoA cut one off longer paths before comparing.
    s.folders.push_back(Folded(path));
}

void SetCurrentFolder(const std::string& folder) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must start with a drive and a colon and have no closing separator: GetFullPathNameA takes
    // its first two characters as the drive and adds the backslash itself.
    s.currentFolder = folder;
}

void SetDriveType(const std::string& rootPath, uint32_t type) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The closing backslash is part of the key, so "D:\" set here does not answer a query for
    // "D:".
    s.driveTypes[Folded(rootPath)] = type;
}

void SetSecurity(const std::string& path, const Security& security) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces the whole earlier entry for the path, owner and access list together.
    s.security[Folded(path)] = security;
}

void LinkName(const std::string& name, const std::string& target, LinkKind kind) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.links[Folded(Normalized(name))] = {Normalized(target), kind};
}

void SetFileIndex(const std::string& path, uint32_t index) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fileIndexes[Folded(Normalized(path))] = index;
}

void SetServiceSearchFolders(const std::string& folders) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.serviceSearchFolders = folders;
}

}  // namespace fake
