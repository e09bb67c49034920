// qv_window <code> [trace [args...]]: a windowed program with one top-level
// window (hidden) and a message loop. WM_CLOSE to its window writes
// "close <pid> <args>" and makes it leave with the given code; a quit
// request to its primary thread ends the loop as well, writing "quit".
#include <windows.h>

#include <cstdlib>

#include "trace.h"

static int Argc;
static char** Argv;
static const char* Trace;

static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (Trace) TraceEvent(Trace, "close", Argc, Argv, 3);
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(static_cast<int>(std::strtoul(Argv[1], nullptr, 10)));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Argc = __argc, Argv = __argv;
    if (Argc < 2) return 2;
    Trace = Argc > 2 ? Argv[2] : nullptr;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "qv_window";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("qv_window", "qv_window", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                instance, nullptr);
    // Without a window nothing could close it: the test is told so.
    if (window == nullptr) return 3;
    if (Trace) TraceEvent(Trace, "start", Argc, Argv, 3);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (message.wParam == 0 && Trace) TraceEvent(Trace, "quit", Argc, Argv, 3);
    return static_cast<int>(message.wParam);
}
