// qv_probe: what other users' programs might do to the log, and what a
// launched program holds.
//
//   qv_probe lockbyte PATH RELEASE   opens PATH for reading, sharing all, and
//                                    locks the byte at offset 2^62
//   qv_probe alone PATH RELEASE      opens PATH for reading, sharing nothing
//   qv_probe reader PATH RELEASE     opens PATH for reading, sharing reading and
//                                    writing but not deleting, as most readers
//                                    do: writers append, no one renames it
//   qv_probe handles TRACE           appends "handles <pid> <n> <handle>=<pid>:<exe>..."
//                                    to TRACE: the n handles this process holds
//                                    of other processes, with their ids and files
//
// The two holders print "held" once they hold the file and let go when the
// file RELEASE exists; they print "failed <error>" and exit 1 when they cannot.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "trace.h"

static int Fail(const char* what) {
    std::printf("failed %s %lu\n", what, GetLastError());
    std::fflush(stdout);
    return 1;
}

static int Hold(const char* path, DWORD share, bool lockByte, const char* release) {
    HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("open");
    if (lockByte) {
        OVERLAPPED range{};
        range.OffsetHigh = 1u << 30;
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
            return Fail("lock");
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    CloseHandle(file);
    return 0;
}

// A process handle answers GetProcessId; every other kind of handle, and a
// value that is no handle, makes it fail.
static int Handles(const char* trace) {
    DWORD self = GetCurrentProcessId();
    int others = 0;
    std::string found;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD pid = GetProcessId(reinterpret_cast<HANDLE>(value));
        if (pid == 0 || pid == self) continue;
        ++others;
        char image[MAX_PATH] = "?";
        DWORD size = sizeof image;
        if (!QueryFullProcessImageNameA(reinterpret_cast<HANDLE>(value), 0, image, &size)) image[0] = '?', image[1] = 0;
        const char* name = std::strrchr(image, '\\') ? std::strrchr(image, '\\') + 1 : image;
        char each[MAX_PATH + 32];
        std::snprintf(each, sizeof each, " 0x%lx=%lu:%s", static_cast<unsigned long>(value), pid, name);
        found += each;
    }
    char line[64];
    std::snprintf(line, sizeof line, "handles %lu %d", self, others);
    AppendTrace(trace, (line + found).c_str());
    return 0;
}

int main(int argc, char** argv) {
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (argc == 4 && std::strcmp(argv[1], "lockbyte") == 0) return Hold(argv[2], all, true, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "alone") == 0) return Hold(argv[2], 0, false, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "reader") == 0)
        return Hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE, false, argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "handles") == 0) return Handles(argv[2]);
    std::fprintf(stderr, "usage: qv_probe lockbyte|alone|reader PATH RELEASE | handles TRACE\n");
    return 2;
}
