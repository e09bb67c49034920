// A console worker that never ends by itself: it notes its start in FILE, then
// a heartbeat line every SECONDS (default 10). It has no message loop, so the
// quit request of a stop passes it by; on Ctrl+C (a slot's "StopRequest=CtrlC")
// it notes that it is stopping and leaves with exit code 0, as a server that
// closes its connections and flushes its files would.
#include "example_trace.h"

static Example Worker;

static BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    Trace(Worker, "Ctrl+C, stopping");
    ExitProcess(0);
}

int main(int argc, char** argv) {
    if (!StartExample(argc, argv, "heartbeat_worker", 10, &Worker)) return 2;
    SetConsoleCtrlHandler(OnControl, TRUE);
    for (;;) {
        Sleep(PeriodMilliseconds(Worker));
        Trace(Worker, "heartbeat");
    }
}
