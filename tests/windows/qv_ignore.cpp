// qv_ignore [trace [args...]]: runs until it is ended from outside. It has no
// message queue and reads none, so a quit request cannot reach it.
#include <windows.h>

#include "trace.h"

int main(int argc, char** argv) {
    if (argc > 1) TraceEvent(argv[1], "start", argc, argv, 2);
    for (;;) Sleep(INFINITE);
}
