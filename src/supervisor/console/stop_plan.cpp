#include "supervisor/console/stop_plan.h"

StopPlan PlanStopRequests(StopRequest request) {
    switch (request) {
        case StopRequest::CtrlC:
            return {1, {StopStep::CtrlC}, 1};
        case StopRequest::Close:
            return {1, {StopStep::Close}, 1};
        case StopRequest::All:
            return {3, {StopStep::Close, StopStep::Quit, StopStep::CtrlC}, 2};
        case StopRequest::Quit:
            break;
    }
    return {1, {StopStep::Quit}, 1};
}

uint32_t HeldBackDelay(uint32_t pause) { return pause / 3; }
