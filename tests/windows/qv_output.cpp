// qv_output COUNT TAG [SEEN_FILE TRACE]: writes COUNT numbered lines as fast
// as it can, "TAG n out" to standard output and "TAG n err" to standard
// error in turn, each with one unbuffered write, then ends with exit code 0.
//
// With SEEN_FILE and TRACE it first appends "seen <pid> <lines>" to TRACE:
// how many lines beginning with TAG the file SEEN_FILE holds, which tells a
// relaunched program whether the output of the one before was all kept
// before it started.
//
// qv_output tree CHILDREN COUNT TAG: starts CHILDREN copies of itself as
// "qv_output COUNT TAG-k", which inherit its standard output and error, then
// writes its own COUNT lines as TAG-0 while they write theirs, and ends once
// they have all ended: a program and its children writing one file at once.
//
// qv_output open TEXT TRACE: appends "start <pid>" to TRACE, writes
// "TEXT <pid>" with no line end to standard output and waits to be ended, as
// a program killed in the middle of a line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "trace.h"

static long LinesOf(const char* path, const char* tag) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    std::string start = std::string(tag) + " ";
    long lines = 0;
    for (size_t at = 0; at < content.size();) {
        if (content.compare(at, start.size(), start) == 0) ++lines;
        size_t end = content.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

static int WriteOpenLine(const char* text, const char* trace) {
    std::string line = std::string(text) + " " + std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return 1;
    AppendTrace(trace, ("start " + std::to_string(GetCurrentProcessId())).c_str());
    Sleep(INFINITE);
    return 0;
}

static int WriteLines(long count, const char* tag) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    for (long n = 0; n < count; ++n) {
        char line[128];
        bool toError = n % 2 == 1;
        int length = std::snprintf(line, sizeof line, "%s %ld %s\n", tag, n, toError ? "err" : "out");
        DWORD written = 0;
        if (!WriteFile(toError ? err : out, line, static_cast<DWORD>(length), &written, nullptr)) return 1;
    }
    return 0;
}

static int WriteAsATree(int children, long count, const char* tag) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    HANDLE started[MAXIMUM_WAIT_OBJECTS];
    int made = 0;
    for (int k = 1; k <= children && made < MAXIMUM_WAIT_OBJECTS; ++k) {
        std::string line = std::string("\"") + self + "\" " + std::to_string(count) + " " + tag + "-" + std::to_string(k);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
            return 1;
        CloseHandle(child.hThread);
        started[made++] = child.hProcess;
    }
    int result = WriteLines(count, (std::string(tag) + "-0").c_str());
    WaitForMultipleObjects(made, started, TRUE, INFINITE);
    for (int i = 0; i < made; ++i) {
        DWORD code = 1;
        if (!GetExitCodeProcess(started[i], &code) || code != 0) result = 1;
        CloseHandle(started[i]);
    }
    return result;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "open") == 0) return WriteOpenLine(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "tree") == 0)
        return WriteAsATree(std::atoi(argv[2]), std::strtol(argv[3], nullptr, 10), argv[4]);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: qv_output COUNT TAG [SEEN_FILE TRACE]\n");
        return 2;
    }
    long count = std::strtol(argv[1], nullptr, 10);
    const char* tag = argv[2];
    if (argc == 5) {
        std::string line = "seen " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(LinesOf(argv[3], tag));
        AppendTrace(argv[4], line.c_str());
    }
    return WriteLines(count, tag);
}
