// What the bench programs that run the core itself share. The core's headers
// come before <windows.h>, whose macros would rename the seam's constants.
#pragma once

#include "log/log.h"
#include "paths/paths.h"
#include "supervisor/supervisor.h"

#include "bench_clock.h"

// Readies the core as the service's start does, for the executable's own
// path, which is left in modulePath (room for TextRoom). 0, or the Fail
// status.
inline int StartCore(char* modulePath) {
    DWORD length = ::GetModuleFileNameA(nullptr, modulePath, TextRoom);
    if (length == 0 || length >= TextRoom) return Fail("GetModuleFileNameA", ::GetLastError());
    if (!DerivePaths(modulePath)) return Fail("DerivePaths", 0);
    CreateLogLock();
    CreateSlotLocks();
    return 0;
}
