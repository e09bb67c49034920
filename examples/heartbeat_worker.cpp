// A console worker that never ends by itself: it notes its start in FILE, then
// a heartbeat line every SECONDS (default 10). It has no message loop, so the
// quit request of a stop passes it by and it is ended after "PauseEnd".
#include "example_trace.h"

int main(int argc, char** argv) {
    Example example;
    if (!StartExample(argc, argv, "heartbeat_worker", 10, &example)) return 2;
    for (;;) {
        Sleep(PeriodMilliseconds(example));
        Trace(example, "heartbeat");
    }
}
