// A windowless worker built for the GUI subsystem, whose primary thread runs a
// message loop: a thread timer brings a heartbeat line to FILE every SECONDS
// (default 10), and the quit request that a stop posts ends the loop, so the
// program notes it and leaves by itself within the slot's "PauseEnd".
#include "example_trace.h"

int main(int argc, char** argv) {
    // A thread gets its message queue at its first message call; make it
    // before the start is traced, so that whoever sees the start can post.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    Example example;
    if (!StartExample(argc, argv, "message_loop_worker", 10, &example)) return 2;
    SetTimer(nullptr, 0, PeriodMilliseconds(example), nullptr);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) Trace(example, "heartbeat");
        DispatchMessageA(&message);
    }
    Trace(example, "quit request received, leaving");
    return 0;
}
