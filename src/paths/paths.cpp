#include "paths/paths.h"

#include <cstdio>
#include <cstring>
#include <string>

char ModulePath[TextRoom];
char IniPath[TextRoom];
char LiveIniPath[TextRoom];
char LogPath[TextRoom];
char StatusPath[TextRoom];
char ConfiguredServiceName[TextRoom];

int DerivePaths(const char* modulePath) {
    size_t n = std::strlen(modulePath);
    if (n < 5 || n >= TextRoom || modulePath[n - 4] != '.') return 0;
    char basePath[TextRoom];
    std::snprintf(basePath, TextRoom, "%.*s", static_cast<int>(n - 4), modulePath);
    // As long as the module path, so they fit; the checks are for the compiler.
    if (std::snprintf(IniPath, TextRoom, "%s.ini", basePath) >= TextRoom ||
        std::snprintf(LogPath, TextRoom, "%s.log", basePath) >= TextRoom)
        return 0;
    // Three characters longer than the module path, so it may not fit where
    // the others do; the status file is then left out, the rest works on.
    if (std::snprintf(StatusPath, TextRoom, "%s.status", basePath) >= TextRoom) StatusPath[0] = '\0';
    std::snprintf(LiveIniPath, TextRoom, "%s", IniPath);
    std::snprintf(ModulePath, TextRoom, "%s", modulePath);
    return 1;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string JoinedPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return IsPathSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

std::string AbsolutePath(const std::string& folder, const std::string& path) {
    if (HasDriveLetter(path) || (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])))
        return path;
    // Rooted without a drive: on the drive of the folder.
    if (!path.empty() && IsPathSeparator(path[0]))
        return HasDriveLetter(folder) ? folder.substr(0, 2) + path : path;
    std::string relative = path;
    if (relative.rfind(".\\", 0) == 0 || relative.rfind("./", 0) == 0) relative.erase(0, 2);
    return JoinedPath(folder, relative);
}

std::string FolderOf(const std::string& path) {
    size_t separator = path.find_last_of('\\');
    return separator == std::string::npos ? "" : path.substr(0, separator);
}
