// qv_ctrlc <ms> <code> [trace [args...]]: a console program that runs until
// Ctrl+C reaches it. Its control routine writes "ctrlc <pid> <args>", takes
// the given milliseconds to wind up, writes "exit <pid> <code>" and leaves
// with the given code. A quit request never reaches it: its primary thread
// has no message queue.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "trace.h"

static int Argc;
static char** Argv;
static DWORD WindUpMilliseconds;
static UINT ExitCode;

static BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    const char* trace = Argc > 3 ? Argv[3] : nullptr;
    if (trace) TraceEvent(trace, "ctrlc", Argc, Argv, 4);
    Sleep(WindUpMilliseconds);
    if (trace)
        AppendTrace(trace, ("exit " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(ExitCode)).c_str());
    ExitProcess(ExitCode);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Argc = argc, Argv = argv;
    WindUpMilliseconds = std::strtoul(argv[1], nullptr, 10);
    ExitCode = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
    // The routine is in place before the start line is written, so a Ctrl+C
    // sent once the line is seen cannot miss it.
    SetConsoleCtrlHandler(OnControl, TRUE);
    if (argc > 3) TraceEvent(argv[3], "start", argc, argv, 4);
    for (;;) Sleep(INFINITE);
}
