// Appending under Wine is not atomic between processes, so every writer takes
// an exclusive lock on one byte far past the end (readers are never blocked)
// and writes the whole line in one call while holding it.
#include "trace.h"

#include <windows.h>

#include <string>

void AppendTrace(const char* path, const char* line) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED pastEnd{};
    pastEnd.OffsetHigh = 0x40000000;
    LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &pastEnd);
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::string text = std::string(line) + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    UnlockFileEx(file, 0, 1, 0, &pastEnd);
    CloseHandle(file);
}

void TraceEvent(const char* path, const char* word, int argc, char** argv, int first) {
    std::string line = std::string(word) + " " + std::to_string(GetCurrentProcessId());
    for (int i = first; i < argc; ++i) line += std::string(" ") + argv[i];
    AppendTrace(path, line.c_str());
}
