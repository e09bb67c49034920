// The process-wide texts, set once at startup before any other thread exists
// and only read afterwards.
#pragma once

constexpr int TextRoom = 500;  // every path, name and setting: 499 characters at most

extern char ModulePath[TextRoom];
extern char IniPath[TextRoom];
extern char LogPath[TextRoom];
// Beside the log, named like it with the extension ".status"; empty when that
// would not fit in TextRoom.
extern char StatusPath[TextRoom];
extern char ConfiguredServiceName[TextRoom];

// Derives IniPath and LogPath from a module path; returns 0, setting nothing,
// when the path has no three-letter extension (shorter than 5 characters, or
// no dot fourth from the end).
int DerivePaths(const char* modulePath);
