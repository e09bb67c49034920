#include "config/host_files.h"

#include <cstring>

#include "config/ascii_case.h"
#include "config/config.h"
#include "log/log_rotation.h"
#include "log/logged_close.h"
#include "paths/paths.h"

std::vector<std::string> HostFilePathsButMetrics() {
    std::vector<std::string> files;
    for (const char* path : {ModulePath, IniPath, LiveIniPath, LogPath, StatusPath}) {
        // A staged file ("-t PATH") is checked as it will be once live: the
        // live INI it is to replace stays the host's, beside the staged file.
        if (path == LiveIniPath && FoldedPath("", LiveIniPath) == FoldedPath("", IniPath)) continue;
        if (path[0] != '\0') files.emplace_back(path);
    }
    // The publisher writes it first and moves it over the status file.
    if (StatusPath[0] != '\0') files.push_back(std::string(StatusPath) + ".new");
    // A rotation renames the log to its copies: an output there would be
    // renamed onto the log's history, or the log onto it.
    if (LogPath[0] != '\0' && LogLimit(GetConfigInteger("Settings", "LogMaxBytes")) > 0) {
        int keep = LogKeep(GetConfigInteger("Settings", "LogKeep"));
        for (int n = 1; n <= keep; ++n) files.push_back(std::string(LogPath) + "." + std::to_string(n));
    }
    return files;
}

std::vector<std::string> HostFilePaths() {
    std::vector<std::string> files = HostFilePathsButMetrics();
    char metrics[TextRoom];
    GetConfigText("Settings", "MetricsFile", metrics);
    if (metrics[0] != '\0' && ModulePath[0] != '\0') {
        std::string path = AbsolutePath(FolderOf(ModulePath), metrics);
        files.push_back(path);
        files.push_back(path + ".new");
    }
    return files;
}

namespace {

// The handle's final path, folded; "" when it cannot be told (the last error
// set).
std::string FinalPathOf(os::Handle file) {
    char path[TextRoom * 2];
    uint32_t length = os::GetFinalPathNameByHandleA(file, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        if (length != 0) os::SetLastError(os::ERROR_FILENAME_EXCED_RANGE);
        return "";
    }
    return FoldedFinalPath(std::string(path, length));
}

// The folded final path of the folder of path, and path's name under it; the
// folded path itself when the folder cannot be opened (*resolved false).
std::string FinalPathUnderFolder(const std::string& path, bool* resolved = nullptr) {
    if (resolved != nullptr) *resolved = false;
    std::string folder = FolderOf(path);
    if (!folder.empty()) {
        // "C:" alone is the drive's current folder, not its root.
        std::string opening = folder.size() == 2 && HasDriveLetter(folder) ? folder + "\\" : folder;
        os::Handle opened = os::OpenToIdentify(opening.c_str());
        if (opened != nullptr) {
            std::string folderPath = FinalPathOf(opened);
            CloseHandleLogged(opened);
            if (!folderPath.empty()) {
                if (resolved != nullptr) *resolved = true;
                return FoldedPath("", JoinedPath(folderPath, path.substr(folder.size() + 1)));
            }
        }
    }
    return FoldedPath("", path);
}

HostFile IdentifiedHostFile(const std::string& path) {
    HostFile file{path, false, 0, ""};
    os::Handle opened = os::OpenToIdentify(path.c_str());
    if (opened != nullptr) {
        file.identified = os::GetFileType(opened) == os::FILE_TYPE_DISK && os::GetFileIndex(opened, &file.index);
        if (file.identified) file.finalPath = FinalPathOf(opened);
        CloseHandleLogged(opened);
    }
    // Not there yet (or not to be told by its identity): where it would be.
    if (file.finalPath.empty()) file.finalPath = FinalPathUnderFolder(path);
    return file;
}

std::vector<HostFile> Identified(const std::vector<std::string>& paths) {
    std::vector<HostFile> files;
    for (const std::string& path : paths) files.push_back(IdentifiedHostFile(path));
    return files;
}

bool SameIdentity(const os::FileIdentity& a, const os::FileIdentity& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

uint64_t IndexOf(const os::FileIdentity& identity) {
    return (static_cast<uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
}

// Whether the host file is the file of that identity: another index says no
// at once; the same index is looked at whole, the host file opened again for
// its volume. One that cannot be told so any more is taken as the same.
bool IsHostFile(const HostFile& host, const os::FileIdentity& identity) {
    if (host.index != IndexOf(identity)) return false;
    os::Handle opened = os::OpenToIdentify(host.path.c_str());
    if (opened == nullptr) return true;
    os::FileIdentity hostIdentity{};
    bool told = os::GetFileInformationByHandle(opened, &hostIdentity);
    CloseHandleLogged(opened);
    return !told || SameIdentity(hostIdentity, identity);
}

bool EqualsFolded(const std::string& name, const char* word) {
    if (name.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (AsciiLower(name[i]) != AsciiLower(word[i])) return false;
    return true;
}

bool StartsFolded(const std::string& text, const char* prefix) {
    size_t length = std::strlen(prefix);
    return text.size() >= length && EqualsFolded(text.substr(0, length), prefix);
}

}  // namespace

std::vector<HostFile> HostFilesButMetrics() { return Identified(HostFilePathsButMetrics()); }

std::vector<HostFile> HostFiles() { return Identified(HostFilePaths()); }

std::string FoldedFinalPath(const std::string& finalPath) {
    std::string path = finalPath;
    if (StartsFolded(path, "\\\\?\\UNC\\"))
        path = "\\\\" + path.substr(8);
    else if (StartsFolded(path, "\\\\?\\"))
        path = path.substr(4);
    return FoldedPath("", path);
}

bool IsDriveRelative(const std::string& path) {
    return HasDriveLetter(path) && (path.size() == 2 || !IsPathSeparator(path[2]));
}

PathNames WhatPathNames(const std::string& path) {
    std::string name;
    if (StartsFolded(path, "\\\\.\\") || StartsFolded(path, "\\\\?\\")) {
        // A device is named whole after the prefix; a path after it is a file's.
        std::string rest = path.substr(4);
        if (StartsFolded(rest, "pipe\\") || StartsFolded(rest, "pipe/")) return PathNames::Pipe;
        if (rest.find_first_of("\\/") != std::string::npos) return PathNames::File;
        name = rest;
    } else {
        // In any folder, as DOS had it, and on a drive ("C:NUL").
        size_t cut = path.find_last_of("\\/");
        name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (HasDriveLetter(name)) name = name.substr(2);
    }
    if (EqualsFolded(name, "CONOUT$") || EqualsFolded(name, "CONIN$")) return PathNames::Device;
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
    if (EqualsFolded(name, "NUL")) return PathNames::Null;
    for (const char* word : {"CON", "PRN", "AUX"})
        if (EqualsFolded(name, word)) return PathNames::Device;
    if (name.size() == 4 && (StartsFolded(name, "COM") || StartsFolded(name, "LPT")) && name[3] >= '1' &&
        name[3] <= '9')
        return PathNames::Device;
    return PathNames::File;
}

Judgement JudgeOpenedFile(os::Handle file, const std::string& path, const std::vector<HostFile>& hosts) {
    Judgement judged{Verdict::Allowed, "", nullptr, 0, false, {}, ""};
    uint32_t type = os::GetFileType(file);
    if (type == os::FILE_TYPE_PIPE) return judged;
    if (type == os::FILE_TYPE_CHAR) {
        if (WhatPathNames(path) != PathNames::Null) judged.verdict = Verdict::Device;
        return judged;
    }
    if (type != os::FILE_TYPE_DISK) {
        // Unknown with an error is a failure to tell; without one, a kind of
        // device no output is meant for.
        uint32_t error = type == os::FILE_TYPE_UNKNOWN ? os::GetLastError() : 0;
        if (error != 0) return Judgement{Verdict::Failed, "", "GetFileType", error, false, {}, ""};
        judged.verdict = Verdict::Device;
        return judged;
    }
    if (!os::GetFileInformationByHandle(file, &judged.identity)) {
        uint32_t error = os::GetLastError();
        return Judgement{Verdict::Failed, "", "GetFileInformationByHandle", error, false, {}, ""};
    }
    judged.identified = true;
    judged.finalPath = FinalPathOf(file);
    if (judged.finalPath.empty()) {
        uint32_t error = os::GetLastError();
        return Judgement{Verdict::Failed, "", "GetFinalPathNameByHandleA", error, false, {}, ""};
    }
    for (const HostFile& host : hosts) {
        bool same = host.identified ? IsHostFile(host, judged.identity) : host.finalPath == judged.finalPath;
        if (same) {
            judged.verdict = Verdict::HostFile;
            judged.host = host.path;
            return judged;
        }
    }
    return judged;
}

bool SameFile(const Judgement& a, const Judgement& b) {
    if (a.finalPath.empty() || b.finalPath.empty()) return false;
    return (a.identified && b.identified && SameIdentity(a.identity, b.identity)) || a.finalPath == b.finalPath;
}

NamedJudgement JudgeNamedPath(const std::string& path, const std::vector<HostFile>& hosts) {
    Judgement judged{Verdict::Allowed, "", nullptr, 0, false, {}, ""};
    switch (WhatPathNames(path)) {
        case PathNames::Null:
        case PathNames::Pipe: return NamedJudgement{judged, JudgedBy::Name};
        case PathNames::Device: judged.verdict = Verdict::Device; return NamedJudgement{judged, JudgedBy::Name};
        case PathNames::File: break;
    }
    os::Handle opened = os::OpenToIdentify(path.c_str());
    if (opened != nullptr) {
        judged = JudgeOpenedFile(opened, path, hosts);
        CloseHandleLogged(opened);
        if (judged.verdict != Verdict::Failed) return NamedJudgement{judged, JudgedBy::Identity};
    }
    bool resolved = false;
    judged = Judgement{Verdict::Allowed, "", nullptr, 0, false, {}, FinalPathUnderFolder(path, &resolved)};
    JudgedBy by = resolved ? JudgedBy::FinalPath : JudgedBy::Name;
    for (const HostFile& host : hosts)
        if (host.finalPath == judged.finalPath || FoldedPath("", host.path) == FoldedPath("", path)) {
            judged.verdict = Verdict::HostFile;
            judged.host = host.path;
            break;
        }
    return NamedJudgement{judged, by};
}

std::string FoldedPath(const std::string& folder, const std::string& path) {
    std::string absolute = AbsolutePath(folder, path);
    // What stays above "..": the drive, or "\\server\share".
    size_t rootEnd = 0;
    std::string root;
    if (HasDriveLetter(absolute)) {
        rootEnd = 2;
    } else if (absolute.size() >= 2 && IsPathSeparator(absolute[0]) && IsPathSeparator(absolute[1])) {
        rootEnd = 2;
        // For "\\server\share\x" the first pass ends just past the separator after the server and
        // the second at the end of the share. The root is then "\\server\share", and no ".." can
        // climb out of it.
        for (int parts = 0; parts < 2 && rootEnd < absolute.size(); ++parts) {
            size_t end = rootEnd;
            while (end < absolute.size() && !IsPathSeparator(absolute[end])) ++end;
            rootEnd = end + (parts == 0 && end < absolute.size() ? 1 : 0);
        }
    }
    for (size_t i = 0; i < rootEnd; ++i) root += IsPathSeparator(absolute[i]) ? '\\' : AsciiLower(absolute[i]);
    std::vector<std::string> parts;
    size_t at = rootEnd;
    while (at <= absolute.size()) {
        size_t end = at;
        while (end < absolute.size() && !IsPathSeparator(absolute[end])) ++end;
        std::string part = absolute.substr(at, end - at);
        // "a." and "a " name "a"; "." and ".." are what they are.
        if (part != "." && part != "..")
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        if (part == "..") {
            // At the root a ".." has nothing to remove and is dropped: "C:\..\a" folds to "c:\a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            for (char& c : part) c = AsciiLower(c);
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string folded = root;
    for (const std::string& part : parts) folded += "\\" + part;
    return folded.empty() ? "\\" : folded;
}

std::string HostFileNamed(const std::string& folder, const std::string& path,
                          const std::vector<std::string>& hostFiles) {
    std::string folded = FoldedPath(folder, path);
    // The match is returned as the list spells it, not in its folded form.
    for (const std::string& file : hostFiles)
        if (FoldedPath(folder, file) == folded) return file;
    return "";
}
