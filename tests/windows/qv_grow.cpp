// qv_grow TRACE MIB [AFTER_MS]: a message loop, as qv_msgloop's, whose
// program commits and touches MIB mebibytes AFTER_MS after its start (at
// once by default), writing "grown <pid>" then; it leaves on WM_QUIT,
// writing "quit <pid>". A program that leaks, for the memory marks.
#include <windows.h>

#include <cstdlib>

#include "trace.h"

int main(int argc, char** argv) {
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (argc < 3) return 2;
    const char* trace = argv[1];
    const SIZE_T bytes = static_cast<SIZE_T>(std::atoi(argv[2])) << 20;
    const UINT after = argc > 3 ? static_cast<UINT>(std::atoi(argv[3])) : 0;
    TraceEvent(trace, "start", argc, argv, 2);
    UINT_PTR timer = SetTimer(nullptr, 0, after, nullptr);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && timer != 0) {
            KillTimer(nullptr, timer);
            timer = 0;
            char* memory = static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            for (SIZE_T at = 0; memory != nullptr && at < bytes; at += 4096) memory[at] = 1;
            TraceEvent(trace, memory != nullptr ? "grown" : "nomemory", argc, argv, 4);
        }
        DispatchMessageA(&message);
    }
    TraceEvent(trace, "quit", argc, argv, 2);
    return 0;
}
