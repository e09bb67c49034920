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

StopRequest SendStopRequests(int slot, const char* value) {
    StopRequest request = StopRequest::Quit;
    if (!ParseStopRequest(value, &request))
        WriteLogf("Unknown StopRequest '%s' of process %d: the quit message is sent", value, slot);
    const ProcessSlot& process = Slot(slot).process;
    StopPlan plan = PlanStopRequests(request);
    for (int i = 0; i < plan.count; ++i) {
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
    return request;
}
