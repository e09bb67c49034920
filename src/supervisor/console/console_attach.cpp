// The attach lock and the Ctrl+C raised under it. Being attached, the
// service gets the event too, and answers it with a routine of its own.
#include "supervisor/console/console_attach.h"

#include "log/log.h"
#include "platform/platform.h"
#include "supervisor/console/ctrl_c_sender.h"
#include "supervisor/console/own_consoles.h"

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

// The service detaches from whatever console it may hold first. The console
// run keeps its own console and its control routine, which an attach would
// give up and replace: a child process of its own sends the event instead.
void SendCtrlC(int slot, uint32_t processId) {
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
