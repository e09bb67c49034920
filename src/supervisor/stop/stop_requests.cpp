// Sending a stop's requests. Ctrl+C reaches a program only through its
// console, which the console room attaches to (console_attach.cpp).
#include "supervisor/stop/stop_requests.h"

#include "config/config.h"
#include "log/log.h"
#include "supervisor/console/console_attach.h"
#include "supervisor/slots/process_table.h"

static void SendClose(int slot, uint32_t processId) {
    if (os::PostCloseToProcessWindows(processId)) return;
    uint32_t error = os::GetLastError();
    WriteLogf("Failed to close the windows of process %d, error code = %d", slot, static_cast<int>(error));
}

// Steps from up to before to of the slot's plan.
static void SendSteps(int slot, const StopPlan& plan, int from, int to) {
    const ProcessSlot& process = Slot(slot).process;
    for (int i = from; i < to; ++i) {
        switch (plan.steps[i]) {
            case StopStep::CtrlC:
                SendCtrlC(slot, process.dwProcessId);
                break;
            case StopStep::Close:
                SendClose(slot, process.dwProcessId);
                break;
            case StopStep::Quit:
                // A thread without a message queue, or one that has ended,
                // refuses it: nothing to report.
                os::PostThreadMessageA(process.dwThreadId, os::WM_QUIT, 0, 0);
                break;
        }
    }
}

StopRequest SendStopRequests(int slot, const char* value) {
    StopRequest request = StopRequest::Quit;
    if (!ParseStopRequest(value, &request))
        WriteLogf("Unknown StopRequest '%s' of process %d: the quit message is sent", value, slot);
    StopPlan plan = PlanStopRequests(request);
    SendSteps(slot, plan, 0, plan.first);
    return request;
}

bool HoldsRequestsBack(StopRequest request) {
    StopPlan plan = PlanStopRequests(request);
    return plan.first < plan.count;
}

void SendHeldBackRequests(int slot, StopRequest request) {
    StopPlan plan = PlanStopRequests(request);
    SendSteps(slot, plan, plan.first, plan.count);
}
