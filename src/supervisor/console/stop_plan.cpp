#include "supervisor/console/stop_plan.h"

#include "config/ini_text.h"

int ParseStopRequest(const char* text, StopRequest* request) {
    static constexpr struct {
        const char* name;
        StopRequest request;
    } Names[] = {{"Quit", StopRequest::Quit}, {"CtrlC", StopRequest::CtrlC},
                 {"Close", StopRequest::Close}, {"All", StopRequest::All}};
    for (const auto& name : Names) {
        if (SameIniName(text, name.name)) {
            *request = name.request;
            return 1;
        }
    }
    return 0;
}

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
