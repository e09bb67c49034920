// Run on defaults, a service with a path too long would be named "Quorvane"
// whatever its INI says, launch nothing and tell nobody; "-i" would install
// that name. So every command stops here instead, saying why.
#include "app/long_path.h"

#include <cstdio>
#include <cstring>

#include "log/log.h"
#include "paths/paths.h"
#include "service/service_runtime.h"

bool PathTooLong() {
    return std::strlen(IniPath) >= PlatformPathLimit || std::strlen(LogPath) >= PlatformPathLimit;
}

int RefuseLongPath(bool quiet, bool asService) {
    char message[TextRoom + 64];
    std::snprintf(message, sizeof message, "Path too long for Windows (%d characters, at most %d): %s",
                  static_cast<int>(std::strlen(ModulePath)), PlatformPathLimit - 1, ModulePath);
    // Where nothing can be appended, nothing is logged: the message goes where
    // the administrator sees it.
    if (quiet || !os::AppendToFile(LogPath, "", 0)) {
        std::strcat(message, "\r\n");
        os::WriteStandardError(message, std::strlen(message));
    } else {
        const char* entries[] = {ModulePath, IniPath, LogPath, message};
        WriteLogEntries(entries, 4);
    }
    if (asService) RefuseServiceStart(os::ERROR_FILENAME_EXCED_RANGE);
    return 1;
}
