// qv_msgloop [trace [args...]]: its primary thread runs a message loop and
// leaves it on WM_QUIT, writing "quit <pid> <args>" before it exits.
#include <windows.h>

#include "trace.h"

int main(int argc, char** argv) {
    // The queue exists before the start line is written, so a quit request
    // sent once the line is seen cannot miss it.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const char* trace = argc > 1 ? argv[1] : nullptr;
    if (trace) TraceEvent(trace, "start", argc, argv, 2);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (trace) TraceEvent(trace, "quit", argc, argv, 2);
    return 0;
}
