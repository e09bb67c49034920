// Every writer in the process takes LogLock for the whole entry; writers in
// other processes (the service and an administration run share the file) are
// kept apart by the named mutex of log_mutex.cpp.
//
// An entry that cannot be written is kept, not lost: the kept entries are
// written as one append ahead of the next entry, by the next WriteLog, by the
// retry thread in the service, or at the end of the run. They go in the order
// they were made, each with the time it was made at.
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

#include "app/paths.h"
#include "log/log_mutex.h"

static os::CriticalSection LogLock;

// Guarded by LogLock.
static std::deque<std::string> Kept;
static size_t KeptBytes = 0;
static int Dropped = 0;
static bool RetryWanted = false;
static bool RetryRunning = false;

void CreateLogLock() {
    os::InitializeCriticalSection(&LogLock);
    Kept.clear();
    KeptBytes = 0;
    Dropped = 0;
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

std::string FormatLogEntry(const os::SystemTime& time, const char* message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d, %02d:%02d:%02d", time.wMonth, time.wDay,
                  time.wYear, time.wHour, time.wMinute, time.wSecond);
    // Text-mode output: each line feed, the message's own included, becomes CR LF.
    std::string entry;
    auto put = [&entry](const char* text) {
        for (; *text; ++text) {
            if (*text == '\n') entry += '\r';
            entry += *text;
        }
    };
    put(stamp);
    put("\n    ");
    put(message);
    put("\n");
    return entry;
}

static std::string FormatNow(const char* message) {
    os::SystemTime now;
    os::GetLocalTime(&now);
    return FormatLogEntry(now, message);
}

static void Keep(std::string entry) {
    KeptBytes += entry.size();
    Kept.push_back(std::move(entry));
}

// After a failed write; the newest entry stays whatever its size.
static void Trim() {
    while (KeptBytes > KeptLogBytes && Kept.size() > 1) {
        KeptBytes -= Kept.front().size();
        Kept.pop_front();
        ++Dropped;
    }
}

// What the kept entries come to on disk: the count of the dropped ones where
// they were, then the rest.
static std::string KeptText() {
    std::string text;
    if (Dropped > 0) {
        char note[96];
        std::snprintf(note, sizeof note, "Lost %d log entries while the log could not be written", Dropped);
        text = FormatNow(note);
    }
    for (const std::string& entry : Kept) text += entry;
    return text;
}

static void ForgetKept() {
    Kept.clear();
    KeptBytes = 0;
    Dropped = 0;
}

// Under LogLock. Returns whether nothing is kept any more.
static bool WriteKept() {
    if (Kept.empty()) return true;
    std::string text = KeptText();
    os::Handle mutex = TakeLogMutex(LogPath);
    int written = os::AppendToFile(LogPath, text.data(), text.size());
    GiveLogMutex(mutex);
    if (!written) return false;
    ForgetKept();
    return true;
}

void WriteLog(const char* message) {
    os::EnterCriticalSection(&LogLock);
    Keep(FormatNow(message));
    if (!WriteKept()) {
        Trim();
        if (RetryWanted && !RetryRunning) RetryRunning = os::_beginthread(LogRetryThread, 0, nullptr) != -1;
    }
    os::LeaveCriticalSection(&LogLock);
}

void WriteLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&message[0], message.size() + 1, format, again);
    va_end(again);
    WriteLog(message.c_str());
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
    int count = static_cast<int>(Kept.size());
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
    std::string text = std::string("Could not write these entries to the log ") + LogPath + ":\r\n" + KeptText();
    ForgetKept();
    os::LeaveCriticalSection(&LogLock);
    os::WriteStandardError(text.data(), text.size());
}
