// Every writer in the process takes LogLock for the whole entry; writers in
// other processes (the service and an administration run share the file) are
// kept apart by the named mutex of log_mutex.cpp.
//
// An entry that cannot be written is kept, not lost: the kept entries are
// written as one append ahead of the next entry, by the next WriteLog, by the
// retry thread in the service, or at the end of the run. They go in the order
// they were made, each with the time it was made at. Every entry passes
// through the kept store: the entries of one WriteLogEntries are kept
// together and so written in one append, under one hold of the mutex.
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/log_file.h"
#include "log/log_mutex.h"
#include "paths/paths.h"

static os::CriticalSection LogLock;

// Nothing here allocates: an entry is composed in a fixed room, and the
// entries kept for later lie in a fixed store, so that no allocation failure
// can end the service in the middle of an entry.
constexpr size_t KeptRoom = KeptLogBytes + LogEntryRoom;
// The shortest entry is its time line and two line ends.
constexpr size_t KeptMost = KeptRoom / 28;

// Guarded by LogLock: the kept entries one after another, oldest first.
static char Kept[KeptRoom];
static size_t KeptSizes[KeptMost];
static size_t KeptBytes = 0;
static int KeptCount = 0;
static int Dropped = 0;
static bool RetryWanted = false;
static bool RetryRunning = false;
static bool CopyToOutput = false;  // set before any other thread exists
// What one append writes: the count of the dropped entries, then the kept
// ones, and room after them for the entry of a failed rotation.
static char Pending[KeptRoom + 2 * LogEntryRoom];
static size_t PendingSizes[KeptMost + 1];
static size_t PendingCount = 0;

static void ForgetKept() {
    KeptBytes = 0;
    KeptCount = 0;
    Dropped = 0;
}

void CreateLogLock() {
    CopyToOutput = false;
    os::InitializeCriticalSection(&LogLock);
    ForgetKept();
    SetLogRotation(0, 0);
    RetryWanted = false;
    RetryRunning = false;
}

// A retry thread still at work may wake to take the lock: it is then left to
// the end of the process.
void ReleaseLogLock() {
    os::EnterCriticalSection(&LogLock);
    bool running = RetryRunning;
    os::LeaveCriticalSection(&LogLock);
    if (!running) os::DeleteCriticalSection(&LogLock);
}

static size_t FormatNow(const char* message, char entry[LogEntryRoom]) {
    os::SystemTime now;
    os::GetLocalTime(&now);
    return FormatLogEntry(now, message, entry);
}

static void ForgetOldest(int count) {
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += KeptSizes[i];
    KeptBytes -= bytes;
    std::memmove(Kept, Kept + bytes, KeptBytes);
    std::memmove(KeptSizes, KeptSizes + count, static_cast<size_t>(KeptCount - count) * sizeof KeptSizes[0]);
    KeptCount -= count;
}

static void DropOldest() {
    ForgetOldest(1);
    ++Dropped;
}

static void Keep(const char* entry, size_t size) {
    while (KeptCount > 0 && (KeptBytes + size > KeptRoom || KeptCount == static_cast<int>(KeptMost))) DropOldest();
    std::memcpy(Kept + KeptBytes, entry, size);
    KeptBytes += size;
    KeptSizes[KeptCount++] = size;
}

// After a failed write; the newest entry stays whatever its size.
static void Trim() {
    while (KeptBytes > KeptLogBytes && KeptCount > 1) DropOldest();
}

// What the kept entries come to on disk, in Pending: the count of the
// dropped ones where they were, then the rest, each entry's size in
// PendingSizes. Returns its length.
static size_t PendingText() {
    size_t length = 0;
    PendingCount = 0;
    if (Dropped > 0) {
        char note[96];
        std::snprintf(note, sizeof note, "Lost %d log entries while the log could not be written", Dropped);
        length = FormatNow(note, Pending);
        PendingSizes[PendingCount++] = length;
    }
    std::memcpy(Pending + length, Kept, KeptBytes);
    std::memcpy(PendingSizes + PendingCount, KeptSizes, static_cast<size_t>(KeptCount) * sizeof KeptSizes[0]);
    PendingCount += static_cast<size_t>(KeptCount);
    return length + KeptBytes;
}

// The first written of the entries in Pending are in the file: they are
// kept no longer.
static void ForgetWritten(size_t written) {
    if (written > 0 && Dropped > 0) {
        Dropped = 0;
        --written;
    }
    ForgetOldest(static_cast<int>(written));
}

// Under LogLock. Returns whether nothing is kept any more.
static bool WriteKept() {
    if (KeptCount == 0) return true;
    PendingText();
    os::Handle mutex = TakeLogMutex(LogPath);
    size_t written = AppendLogEntries(Pending, PendingSizes, PendingCount, mutex != nullptr);
    GiveLogMutex(mutex);
    ForgetWritten(written);
    return KeptCount == 0;
}

void WriteLog(const char* message) { WriteLogEntries(&message, 1); }

void WriteLogEntries(const char* const messages[], int count) {
    os::EnterCriticalSection(&LogLock);
    static char entry[LogEntryRoom];  // under LogLock
    for (int i = 0; i < count; ++i) {
        size_t size = FormatNow(messages[i], entry);
        // Under LogLock, so that the copies keep the entries' order.
        if (CopyToOutput) os::WriteStandardOutput(entry, size);
        Keep(entry, size);
    }
    if (!WriteKept()) {
        Trim();
        if (RetryWanted && !RetryRunning) RetryRunning = os::_beginthread(LogRetryThread, 0, nullptr) != -1;
    }
    os::LeaveCriticalSection(&LogLock);
}

void CopyLogToStandardOutput() { CopyToOutput = true; }

void WriteLogf(const char* format, ...) {
    char message[LogMessageRoom];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    WriteLog(message);
}

void RetryLogInBackground() {
    os::EnterCriticalSection(&LogLock);
    RetryWanted = true;
    os::LeaveCriticalSection(&LogLock);
}

// A thread that failed to start is not started again before an entry is
// written; until then each WriteLog still tries, and so does FinishLog.
void LogRetryThread(void*) {
    for (;;) {
        os::Sleep(LogRetryMilliseconds);
        os::EnterCriticalSection(&LogLock);
        bool done = WriteKept();
        if (done) RetryRunning = false;
        os::LeaveCriticalSection(&LogLock);
        if (done) return;
    }
}

bool LogRetryRunning() {
    os::EnterCriticalSection(&LogLock);
    bool running = RetryRunning;
    os::LeaveCriticalSection(&LogLock);
    return running;
}

int KeptLogEntries() {
    os::EnterCriticalSection(&LogLock);
    int count = KeptCount;
    os::LeaveCriticalSection(&LogLock);
    return count;
}

void FinishLog() {
    for (uint32_t waited = 0;; waited += FinishLogPollMilliseconds) {
        os::EnterCriticalSection(&LogLock);
        bool done = WriteKept();
        os::LeaveCriticalSection(&LogLock);
        if (done) return;
        if (waited >= FinishLogMilliseconds) break;
        os::Sleep(FinishLogPollMilliseconds);
    }
    os::EnterCriticalSection(&LogLock);
    char heading[TextRoom + 64];
    int length = std::snprintf(heading, sizeof heading, "Could not write these entries to the log %s:\r\n", LogPath);
    os::WriteStandardError(heading, static_cast<size_t>(length));
    os::WriteStandardError(Pending, PendingText());
    ForgetKept();
    os::LeaveCriticalSection(&LogLock);
}
