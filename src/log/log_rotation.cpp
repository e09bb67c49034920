/*
 * Does the arithmetic of log rotation on plain numbers, without touching a file.
 */
#include "log/log_rotation.h"

uint64_t LogLimit(int32_t configured) { return configured > 0 ? static_cast<uint64_t>(configured) : 0; }

int LogKeep(int32_t configured) {
    if (configured < 0) return 0;
    return configured > MostLogKeep ? MostLogKeep : configured;
}

size_t EntriesBeforeRotation(uint64_t fileSize, uint64_t limit, const size_t sizes[], size_t count) {
    if (limit == 0) return count;
    size_t fitting = 0;
    for (uint64_t size = fileSize; fitting < count && size + sizes[fitting] <= limit; ++fitting)
        size += sizes[fitting];
    // An entry larger than the limit goes alone into an empty file; with 0 the caller would rotate
    // without end.
    if (fitting == 0 && fileSize == 0 && count > 0) return 1;
    return fitting;
}

// With keep 5 and copy 3 missing, 2 moves to 3 and 1 to 2, while 4 and 5 stay.
int RotationTop(int keep, int firstMissing) { return firstMissing >= 1 && firstMissing <= keep ? firstMissing : keep; }
