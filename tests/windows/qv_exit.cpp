// qv_exit <ms> <code> [trace [args...]]: ends by itself with the given exit
// code after the given number of milliseconds, writing "exit <pid> <code>
// <tick>" (GetTickCount64 as it ends, the same clock in every process: a test
// reads the time between ends from it rather than from when it saw them).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "trace.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    DWORD milliseconds = std::strtoul(argv[1], nullptr, 10);
    UINT code = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
    const char* trace = argc > 3 ? argv[3] : nullptr;
    if (trace) TraceEvent(trace, "start", argc, argv, 4);
    Sleep(milliseconds);
    if (trace)
        AppendTrace(trace, ("exit " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(code) + " " +
                            std::to_string(GetTickCount64()))
                               .c_str());
    ExitProcess(code);
}
