#include "log/numbered_copies.h"

#include <cstdio>

#include "paths/paths.h"
#include "platform/platform.h"

int FirstMissingCopy(const char* name, int keep) {
    char copy[TextRoom + 8];  // n up to 999
    for (int n = 1; n <= keep; ++n) {
        std::snprintf(copy, sizeof copy, "%s.%d", name, n);
        if (os::GetFileAttributesA(copy) != os::INVALID_FILE_ATTRIBUTES) continue;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND) return n;
    }
    return 0;
}
