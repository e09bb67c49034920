// The supervised program of the relaunch and crash-loop benchmarks.
// bench_marker EVENT PIDFILE: sets the named event first thing, so that the
// driver sees the moment it began, then writes its process id to PIDFILE and
// waits until it is ended. bench_marker exit: ends at once.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "exit") == 0) return 1;
    if (argc != 3) return 2;
    if (HANDLE event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1])) ::SetEvent(event);
    if (std::FILE* file = std::fopen(argv[2], "w")) {
        std::fprintf(file, "%lu\n", ::GetCurrentProcessId());
        std::fclose(file);
    }
    ::Sleep(INFINITE);
    return 0;
}
