// What a stop sends a program before it waits "PauseEnd" for it: a pure
// decision from the slot's "StopRequest".
#pragma once

#include <cstdint>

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
    // How many of them go at once; the rest only once a third of "PauseEnd"
    // has passed with the program still there (HeldBackDelay).
    int first;
};

// The requests in order. All is close, then quit, and Ctrl+C held back: a
// console program without a control routine of its own is ended by Ctrl+C
// at once, before its message loop could read the quit message; a windowed
// program reads the close before the quit, which would end its loop before
// its close handling ran; and a console program that only takes Ctrl+C
// still has two thirds of its wait to leave.
StopPlan PlanStopRequests(StopRequest request);

// How long after the first requests those held back go: a third of the
// pause the stop waits in all.
uint32_t HeldBackDelay(uint32_t pause);
