// Sending a stop's requests. Ctrl+C reaches a program only through its
// console: the service, which has none of its own, attaches to the
// program's, raises the event for every process on it (so a "cmd /c" tree is
// asked as a whole) and lets go. Being attached, it gets the event too. The
// console run has its child do the same (ctrl_c_sender.cpp).
#include "supervisor/stop/stop_requests.h"

#include "config/config.h"
#include "log/log.h"
#include "supervisor/console/ctrl_c_sender.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/launch/program_process.h"

static os::CriticalSection AttachLock;
// Set once, under AttachLock, and kept.
static bool OwnRoutineInstalled = false;

void CreateConsoleAttachLock() {
    os::InitializeCriticalSection(&AttachLock);
    OwnRoutineInstalled = false;
}
void LockConsoleAttach() { os::EnterCriticalSection(&AttachLock); }
void UnlockConsoleAttach() { os::LeaveCriticalSection(&AttachLock); }

// The service's own answer to the Ctrl+C it raises: taken, so that the
// platform's default routine does not end the service. Without it a service
// attached for a moment after the event was ended by it (measured under
// Wine); the event arrives on a thread of its own, possibly after the
// service let go of the console, so the routine stays installed for the rest
// of the run. A routine, not the null routine's ignore flag, which every
// program launched afterwards would inherit and so never see Ctrl+C.
static int TakeOwnCtrlC(uint32_t ctrlType) {
    return ctrlType == os::CTRL_C_EVENT || ctrlType == os::CTRL_BREAK_EVENT ? 1 : 0;
}

// Ctrl+C to the console of the slot's program. The service detaches from
// whatever console it may hold first. The console run keeps its own console
// and its control routine, which an attach would give up and replace: a
// child process of its own sends the event instead.
static void SendCtrlC(int slot, uint32_t processId) {
    if (ProgramsHaveOwnConsoles()) {
        SendCtrlCThroughChild(slot, processId);
        return;
    }
    const char* failed = nullptr;
    uint32_t error = 0;
    LockConsoleAttach();
    if (!OwnRoutineInstalled) {
        OwnRoutineInstalled = os::SetConsoleCtrlHandler(TakeOwnCtrlC, 1) != 0;
        if (!OwnRoutineInstalled) failed = "SetConsoleCtrlHandler", error = os::GetLastError();
    }
    if (failed == nullptr) {
        os::FreeConsole();
        if (!os::AttachConsole(processId)) {
            error = os::GetLastError();
            if (!HasNoConsole(error)) failed = "AttachConsole";
        } else {
            if (!os::GenerateConsoleCtrlEvent(os::CTRL_C_EVENT, 0))
                failed = "GenerateConsoleCtrlEvent", error = os::GetLastError();
            // Still attached, the next launch would join this console.
            if (!os::FreeConsole() && failed == nullptr) failed = "FreeConsole", error = os::GetLastError();
        }
    }
    UnlockConsoleAttach();
    if (failed != nullptr)
        WriteLogf("%s failed for process %d, error code = %d", failed, slot, static_cast<int>(error));
}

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
