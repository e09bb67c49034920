// The writers' lock across processes: the service and every administration
// run append to one log, and each takes this named mutex for its append. Only
// a writer can take it: a lock in the file itself could be taken by anyone
// able to read the file, and would stall every entry.
//
// The name lies in the Global namespace, so that the service in session 0 and
// an administrator in another session meet on it; creating an object there
// takes a privilege that administrators and services hold and other users do
// not. It carries a hash of the log's path rather than the path, since a
// backslash after the namespace prefix makes the name invalid.
#include <cstdint>
#include <cstdio>

#include "log/log.h"
#include "log/log_mutex.h"

// Waiting longer for a writer that holds the lock would stall the caller, a
// control handler perhaps; writing unlocked after it risks at worst one
// entry mixed with another.
constexpr uint32_t LogMutexWaitMilliseconds = 100;

void FormatLogMutexName(const char* logPath, char name[LogMutexNameRoom]) {
    // FNV-1a over the path as Windows compares it: ASCII case and the two
    // separators do not matter.
    uint64_t hash = 14695981039346656037ull;
    for (const char* at = logPath; *at; ++at) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        if (c == '/') c = '\\';
        hash = (hash ^ c) * 1099511628211ull;
    }
    std::snprintf(name, LogMutexNameRoom, "Global\\quorvane-log-%016llx", static_cast<unsigned long long>(hash));
}

os::Handle TakeLogMutex(const char* logPath) {
    char name[LogMutexNameRoom];
    FormatLogMutexName(logPath, name);
    os::Handle mutex = os::CreateMutexExA(name, 0, os::SYNCHRONIZE);
    if (mutex == nullptr) return nullptr;
    uint32_t waited = os::WaitForSingleObject(mutex, LogMutexWaitMilliseconds);
    // An abandoned mutex is ours all the same: its owner ended mid-entry.
    if (waited == os::WAIT_OBJECT_0 || waited == os::WAIT_ABANDONED) return mutex;
    os::CloseHandle(mutex);
    return nullptr;
}

void GiveLogMutex(os::Handle mutex) {
    if (mutex == nullptr) return;
    // Closed while owned, it would stay owned until this thread ends and make
    // every other writer wait its bound first; a failed release is tried
    // again (and cannot be logged: this is the log).
    if (!os::ReleaseMutex(mutex)) os::ReleaseMutex(mutex);
    os::CloseHandle(mutex);
}
