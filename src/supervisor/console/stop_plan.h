// What a stop sends a program before it waits "PauseEnd" for it: a pure
// decision from the slot's "StopRequest".
#pragma once

#include "config/stop_request.h"

// One request sent to the program.
enum class StopStep {
    CtrlC,  // Ctrl+C to the program's console: every process attached to it
    Close,  // WM_CLOSE to the program's top-level windows
    Quit,   // WM_QUIT to its primary thread
};

struct StopPlan {
    int count;
    StopStep steps[3];  // in the order they are sent
};

// The requests in order: All is Ctrl+C, then close, then quit, so that the
// requests a program is likeliest to act on come first and the quit, which
// a console program's primary thread never reads, comes last.
StopPlan PlanStopRequests(StopRequest request);
