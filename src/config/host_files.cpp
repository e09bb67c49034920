#include "config/host_files.h"

#include "config/ascii_case.h"
#include "config/config.h"
#include "log/log_rotation.h"
#include "paths/paths.h"

std::vector<std::string> HostFilesButMetrics() {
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

std::vector<std::string> HostFiles() {
    std::vector<std::string> files = HostFilesButMetrics();
    char metrics[TextRoom];
    GetConfigText("Settings", "MetricsFile", metrics);
    if (metrics[0] != '\0' && ModulePath[0] != '\0') {
        std::string path = AbsolutePath(FolderOf(ModulePath), metrics);
        files.push_back(path);
        files.push_back(path + ".new");
    }
    return files;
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
    for (const std::string& file : hostFiles)
        if (FoldedPath(folder, file) == folded) return file;
    return "";
}
