#include "supervisor/console/stop_plan.h"

StopPlan PlanStopRequests(StopRequest request) {
    switch (request) {
        case StopRequest::CtrlC:
            return {1, {StopStep::CtrlC}};
        case StopRequest::Close:
            return {1, {StopStep::Close}};
        case StopRequest::All:
            return {3, {StopStep::CtrlC, StopStep::Close, StopStep::Quit}};
        case StopRequest::Quit:
            break;
    }
    return {1, {StopStep::Quit}};
}
