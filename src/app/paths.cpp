#include "app/paths.h"

#include <cstdio>
#include <cstring>

char ModulePath[TextRoom];
char IniPath[TextRoom];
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
    std::snprintf(ModulePath, TextRoom, "%s", modulePath);
    return 1;
}
