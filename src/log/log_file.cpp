// Only a writer that holds the writers' mutex rotates: between its look at
// the size and its last rename no other writer that keeps to the mutex can
// append, so the decision holds. A writer without it (its wait ran out, or it
// may not make the mutex) appends past the limit and leaves the rotation to
// the next writer that holds it.
//
// Under Wine a file that any process holds open cannot be renamed (5); on
// Windows a reader that shares nothing stops it too. The entries then go to
// the current file, and the rotation is tried again at the next append.
#include "log/log_file.h"

#include <cstdio>

#include "log/log.h"
#include "log/log_entry.h"
#include "log/log_rotation.h"
#include "log/numbered_copies.h"
#include "paths/paths.h"

// Set by SetLogRotation while no other thread writes; read under LogLock.
static uint64_t Limit = 0;
static int Keep = 0;
// Under LogLock: a failed rotation has been written to the log since the
// last one that succeeded.
static bool FailureNoted = false;

void SetLogRotation(uint64_t limit, int keep) {
    Limit = limit;
    Keep = keep;
    FailureNoted = false;
}

// "LOG.n", n up to MostLogKeep.
constexpr size_t CopyRoom = TextRoom + 8;

static void CopyName(int n, char name[CopyRoom]) { std::snprintf(name, CopyRoom, "%s.%d", LogPath, n); }

struct RotationFailure {
    const char* call = nullptr;
    char path[CopyRoom] = "";
    uint32_t error = 0;
};

static bool Fail(RotationFailure* failure, const char* call, const char* path, uint32_t error) {
    failure->call = call;
    std::snprintf(failure->path, sizeof failure->path, "%s", path);
    failure->error = error;
    return false;
}

static bool NothingThere(uint32_t error) {
    return error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND;
}

// A missing file has size 0: the append begins it.
static bool LogSize(uint64_t* size, RotationFailure* failure) {
    *size = 0;
    os::FileAttributeData data{};
    if (os::GetFileAttributesExA(LogPath, &data)) {
        *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return true;
    }
    uint32_t error = os::GetLastError();
    return NothingThere(error) || Fail(failure, "GetFileAttributesExA", LogPath, error);
}

// A file gone since it was looked at is nothing to move.
static bool Move(const char* from, const char* to, RotationFailure* failure) {
    if (os::MoveFileExA(from, to, os::MOVEFILE_REPLACE_EXISTING)) return true;
    uint32_t error = os::GetLastError();
    return error == os::ERROR_FILE_NOT_FOUND || Fail(failure, "MoveFileExA", from, error);
}

static bool Rotate(RotationFailure* failure) {
    if (Keep == 0) {
        if (os::DeleteFileA(LogPath)) return true;
        uint32_t error = os::GetLastError();
        return error == os::ERROR_FILE_NOT_FOUND || Fail(failure, "DeleteFileA", LogPath, error);
    }
    char from[CopyRoom];
    char to[CopyRoom];
    for (int n = RotationTop(Keep, FirstMissingCopy(LogPath, Keep)) - 1; n >= 1; --n) {
        CopyName(n, from);
        CopyName(n + 1, to);
        if (!Move(from, to, failure)) return false;
    }
    CopyName(1, to);
    return Move(LogPath, to, failure);
}

static size_t FailureEntry(const RotationFailure& failure, char entry[LogEntryRoom]) {
    char message[CopyRoom + 96];
    std::snprintf(message, sizeof message, "Failed to rotate the log, %s failed for '%s', error code = %d",
                  failure.call, failure.path, static_cast<int>(failure.error));
    os::SystemTime now;
    os::GetLocalTime(&now);
    return FormatLogEntry(now, message, entry);
}

size_t AppendLogEntries(char* data, const size_t sizes[], size_t count, bool rotating) {
    RotationFailure failure;
    uint64_t size = 0;
    bool rotate = rotating && Limit > 0 && LogSize(&size, &failure);
    size_t done = 0;
    size_t offset = 0;
    while (done < count) {
        size_t take = rotate ? EntriesBeforeRotation(size, Limit, sizes + done, count - done) : count - done;
        size_t length = 0;
        for (size_t i = done; i < done + take; ++i) length += sizes[i];
        bool last = done + take == count;
        bool noting = last && failure.call != nullptr && !FailureNoted;
        if (noting) length += FailureEntry(failure, data + offset + length);
        if (length > 0 && !os::AppendToFile(LogPath, data + offset, length)) return done;
        if (noting) FailureNoted = true;
        done += take;
        offset += length;
        size += length;
        if (last) break;
        if (Rotate(&failure)) {
            FailureNoted = false;
            size = 0;
        } else {
            rotate = false;
        }
    }
    return done;
}
