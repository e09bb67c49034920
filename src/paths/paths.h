// The process-wide texts, set once at startup before any other thread exists
// and only read afterwards.
#pragma once

#include <string>

constexpr int TextRoom = 500;  // every path, name and setting: 499 characters at most

extern char ModulePath[TextRoom];
extern char IniPath[TextRoom];
// The INI beside the executable, which the service reads: IniPath, unless
// "-t PATH" made IniPath the staged file that is to replace it.
extern char LiveIniPath[TextRoom];
extern char LogPath[TextRoom];
// Beside the log, named like it with the extension ".status"; empty when that
// would not fit in TextRoom.
extern char StatusPath[TextRoom];
extern char ConfiguredServiceName[TextRoom];

// Derives IniPath (and LiveIniPath) and LogPath from a module path; returns 0, setting nothing,
// when the path has no three-letter extension (shorter than 5 characters, or
// no dot fourth from the end).
int DerivePaths(const char* modulePath);

// Paths as Windows reads them: '\' or '/' between parts, a drive letter, or
// "\\" before a share.
bool IsPathSeparator(char c);
bool HasDriveLetter(const std::string& path);
// name in folder, with one separator between them; name alone without a folder.
std::string JoinedPath(const std::string& folder, const std::string& name);
// path when it is absolute, else path relative to folder.
std::string AbsolutePath(const std::string& folder, const std::string& path);
// "C:\a\b.exe" gives "C:\a"; a path without a backslash gives "".
std::string FolderOf(const std::string& path);
