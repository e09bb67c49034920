// The double's module name, INI lookups, appends to files and the standard output
// and error, over its file store.
#include <algorithm>
#include <cctype>
#include <map>
#include <cstring>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace fake::detail {

bool IniTextOf(const State& s, const std::string& file, std::string* text) {
    auto keys = s.ini.find(file);
    auto lines = s.iniLines.find(file);
    if (keys == s.ini.end() && lines == s.iniLines.end()) return false;
    std::map<std::string, std::string> sections;
    if (keys != s.ini.end())
        for (const auto& [section, values] : keys->second)
            for (const auto& [key, value] : values) {
                bool blankAtEnd = !value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                                     std::isspace(static_cast<unsigned char>(value.back())));
                bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                              value.back() == value.front();
                sections[section] += key + '=' + (blankAtEnd || quoted ? '"' + value + '"' : value) + "\r\n";
            }
    if (lines != s.iniLines.end())
        for (const auto& [section, list] : lines->second)
            for (const std::string& line : list) sections[section] += line + "\r\n";
    text->clear();
    for (const auto& [section, body] : sections) *text += "[" + section + "]\r\n" + body;
    return true;
}

}  // namespace fake::detail

namespace os {

// Serves the module path, INI lookups, file writes, renames and the standard streams from the
// double's shared state, with setters and readers for the tests at the end. Calls of the core are
// recorded and, except for the standard streams, can be scripted to fail before any state is
// touched. File paths and INI file names must match exactly as spelled here, while INI sections
// and keys are folded on both sides. The state's mutex is held throughout each call, except in
// AppendToFile, which lets go of it between its two halves.
uint32_t GetModuleFileNameA(Handle module, char* buffer, uint32_t size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetModuleFileNameA module=%p size=%u", module, size);
    if (ScriptedToFail(s, "GetModuleFileNameA") || size == 0) return 0;
    // As Windows does when the room is short: cut, terminate, return the room.
    size_t length = s.modulePath.size();
    // A length equal to size is already too long, as the terminator needs a place. A 10-character
    // path with size 10 gives 9 characters and returns 10; with size 11 it fits and also returns
    // 10. So a result equal to the size passed is what marks a cut path.
    if (length >= size) {
        std::memcpy(buffer, s.modulePath.data(), size - 1);
        buffer[size - 1] = '\0';
        FailWith(s, 122);  // ERROR_INSUFFICIENT_BUFFER
        return size;
    }
    std::memcpy(buffer, s.modulePath.c_str(), length + 1);
    return static_cast<uint32_t>(length);
}

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetPrivateProfileStringA [%s] %s size=%u", Text(section).c_str(), Text(key).c_str(), size);
    if (ScriptedToFail(s, "GetPrivateProfileStringA")) return 0;
    // The double supports only the lookup of one key, so a null for any of these is recorded as a
    // fault instead of being answered.
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        AddFault(s, "GetPrivateProfileStringA without a section, key or file");
        return 0;
    }
    if (size == 0) return 0;
    // The default stands unless file, section and key are all found. A key stored with an empty
    // value counts as found and yields an empty string, not the default.
    std::string value = Text(defaultValue == nullptr ? "" : defaultValue);
    auto file = s.ini.find(fileName);
    if (file != s.ini.end()) {
        auto sectionFound = file->second.find(Folded(section));
        if (sectionFound != file->second.end()) {
            auto keyFound = sectionFound->second.find(Folded(key));
            if (keyFound != sectionFound->second.end()) value = keyFound->second;
        }
    }
    // Cuts silently to leave room for the terminator: "abcdef" with size 4 gives "abc" and returns
    // 3. A result of size - 1 may therefore mean a cut value.
    size_t length = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetPrivateProfileSectionA [%s] size=%u", Text(section).c_str(), size);
    if (ScriptedToFail(s, "GetPrivateProfileSectionA")) return 0;
    if (section == nullptr || fileName == nullptr || size < 2) {
        AddFault(s, "GetPrivateProfileSectionA without a section, file or room");
        return 0;
    }
    std::string list;
    auto file = s.iniLines.find(fileName);
    bool whole = false;
    if (file != s.iniLines.end()) {
        auto found = file->second.find(Folded(section));
        whole = found != file->second.end();
        if (whole)
            for (const std::string& line : found->second) list += line + '\0';
    }
    // A section given no lines of its own is the keys set in it one by one.
    if (auto keys = s.ini.find(fileName); !whole && keys != s.ini.end()) {
        auto found = keys->second.find(Folded(section));
        if (found != keys->second.end())
            for (const auto& [key, value] : found->second) list += key + '=' + value + '\0';
    }
    // Cut as the platform cuts: what fits, ended by two nulls, and size - 2.
    if (list.size() + 1 > size) {
        std::memcpy(buffer, list.data(), size - 2);
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
        Succeeded();
        return size - 2;
    }
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty() && size > 1) buffer[1] = '\0';
    Succeeded();
    return static_cast<uint32_t>(list.size());
}

}  // namespace os

namespace fake::detail {

// For files held by another process through HoldFile; the core's own open files are covered by
// FileIsOpen. The spelling must match exactly.
bool HeldElsewhere(State& s, const std::string& path) {
    return std::find(s.heldFiles.begin(), s.heldFiles.end(), path) != s.heldFiles.end();
}

// Looks at the immediate parent only: for "C:\logs\old\a.log" that is "C:\logs\old", so marking
// "C:\logs" missing does not affect it. A path without a separator has the empty string as its
// folder.
bool InMissingDirectory(State& s, const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut);
    return std::find(s.missingDirectories.begin(), s.missingDirectories.end(), folder) != s.missingDirectories.end();
}

}  // namespace fake::detail

namespace os {

int AppendToFile(const char* path, const char* data, size_t length) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    Record(s, "AppendToFile %s", path);
    if (ScriptedToFail(s, "AppendToFile")) return 0;
    std::string key = ResolvePath(s, path).key;
    if (InMissingDirectory(s, key)) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Two writes with a gap between them, as appends from several writers
    // can meet on a real system: only the core's own lock keeps entries whole.
    size_t half = length / 2;
    s.files[key].append(data, half);
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    s.files[key].append(data + half, length - half);
    Succeeded();
    return 1;
}

int WriteNewFile(const char* path, const char* data, size_t length) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "WriteNewFile %s length=%zu", path, length);
    if (ScriptedToFail(s, "WriteNewFile")) return 0;
    std::string key = ResolvePath(s, path).key;
    if (InMissingDirectory(s, key)) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return 0;
    }
    s.files[key].assign(data, length);
    Succeeded();
    return 1;
}

int MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "MoveFileExA %s %s flags=0x%x", existingPath, newPath, flags);
    if (ScriptedToFail(s, "MoveFileExA")) return 0;
    // The order of the checks decides which error a caller sees when several apply: missing
    // source, source held elsewhere, either file open or the target blocked, and last an existing
    // target.
    auto from = s.files.find(existingPath);
    if (from == s.files.end()) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Must precede the combined check below, so that a held source gives the sharing violation
    // while a held target gives access denied.
    if (HeldElsewhere(s, existingPath)) {
        FailWith(s, ERROR_SHARING_VIOLATION);
        return 0;
    }
    // Under Wine nothing is renamed onto a file open anywhere (5), whatever
    // the sharing it was opened with; a folder in the new name's place refuses
    // it the same way. A file open with deleting shared, as the core opens its
    // files, can itself be renamed; the double refuses that too, since the
    // core means to rename only files it has closed.
    bool folder = std::find(s.folders.begin(), s.folders.end(), Folded(newPath)) != s.folders.end();
    if (FileIsOpen(s, existingPath) || FileIsOpen(s, newPath) || HeldElsewhere(s, newPath) || folder) {
        FailWith(s, ERROR_ACCESS_DENIED);
        return 0;
    }
    // Comes after the check for open files, so an open target is refused with access denied
    // whether or not replacing was asked for.
    if (s.files.count(newPath) != 0 && (flags & MOVEFILE_REPLACE_EXISTING) == 0) {
        FailWith(s, 183);  // ERROR_ALREADY_EXISTS
        return 0;
    }
    // The content is taken out before the erase, which invalidates the iterator, and stored after
    // it, so renaming a file onto itself with the replace flag keeps its content.
    std::string content = std::move(from->second);
    s.files.erase(from);
    s.files[newPath] = std::move(content);
    Succeeded();
    return 1;
}

}  // namespace os

// Shared by both streams; the pointer to member picks the string of the state to append to. The
// record gets only the length, so tests check the text through StandardOutput or StandardError.
static void WriteStandard(const char* call, std::string State::*stream, const char* data, size_t length) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    Record(s, "%s length=%zu", call, length);
    (s.*stream).append(data, length);
}

namespace os {

void WriteStandardOutput(const char* data, size_t length) {
    WriteStandard("WriteStandardOutput", &State::standardOutput, data, length);
}

void WriteStandardError(const char* data, size_t length) {
    WriteStandard("WriteStandardError", &State::standardError, data, length);
}

}  // namespace os

namespace fake {

void SetModulePath(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.modulePath = path;
}

void SetIni(const std::string& file, const std::string& section, const std::string& key,
            const std::string& value) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Indexing creates the file and section as needed, and a later call for the same key
    // overwrites its value.
    s.ini[file][Folded(section)][Folded(key)] = value;
}

void SetIniSection(const std::string& file, const std::string& section, const std::vector<std::string>& lines) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces the section's whole list of lines; nothing is merged with an earlier one.
    s.iniLines[file][Folded(section)] = lines;
}

void RemoveIni(const std::string& file, const std::string& section, const std::string& key) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Removing a key that was never set is harmless to later lookups: the indexing may leave an
    // empty section behind, and GetPrivateProfileStringA still falls back to its default.
    s.ini[file][Folded(section)].erase(Folded(key));
}

std::string FileContent(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Needs the exact spelling, unlike ReadWholeFile. A missing file and an empty one give the
    // same answer, so use FileExists to tell them apart.
    auto found = s.files.find(path);
    return found == s.files.end() ? "" : found->second;
}

bool FileExists(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.files.count(path) != 0;
}

void RemoveFile(const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Works even on a file that is held or open, since it goes straight to the store; an unknown
    // path is ignored.
    s.files.erase(path);
}

std::vector<std::string> Files() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> paths;
    for (const auto& [path, content] : s.files) paths.push_back(path);
    return paths;
}

void DenyWriting(const std::string& user, const std::string& path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.deniedWrites.insert({user, Folded(path)});
}

void HoldFile(const std::string& path, bool held) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Erasing first keeps at most one entry per path, so a single release undoes repeated holds.
    std::erase(s.heldFiles, path);
    if (held) s.heldFiles.push_back(path);
}

void SetDirectoryMissing(const std::string& dir, bool missing) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& dirs = s.missingDirectories;
    // Erased first for the same reason as in HoldFile. Files stored under dir stay in the store
    // and are reachable again once it is no longer missing. Give dir without a closing separator,
    // as InMissingDirectory compares it with a path cut before its last one.
    std::erase(dirs, dir);
    if (missing) dirs.push_back(dir);
}

std::string StandardOutput() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the mutex, so later writes do not change what the test holds.
    return s.standardOutput;
}

std::string StandardError() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.standardError;
}

}  // namespace fake
