// The console run's Ctrl+C, sent by a child process of this executable: the
// console run starts "quorvane --send-ctrl-c PID", which attaches to the
// console of process PID, ignores the event itself, raises Ctrl+C for every
// process on that console and tells by its exit code how that went. Being
// detached from birth, it gives up no console, and it launches nothing that
// could inherit its ignore flag.
//
// Its exit code: 0 when the event was raised; otherwise SenderMark, the
// outcome in bits 24 to 27 and the error number in the bits below. The mark
// keeps them apart from what a crash or a termination gives (0xC...... or
// small numbers).
#include "supervisor/console/ctrl_c_sender.h"

#include <cstdio>

#include "log/log.h"
#include "log/logged_close.h"
#include "paths/paths.h"
#include "supervisor/supervisor.h"

namespace {

constexpr uint32_t SenderMark = 0x20000000;
constexpr uint32_t ErrorBits = 0x00FFFFFF;

enum class Outcome : uint32_t { NoConsole = 1, AttachFailed, IgnoreFailed, RaiseFailed, NoProcessId };

// The platform call that failed for each outcome of a failure, in the words
// of the service's own attach.
const char* FailedCall(uint32_t outcome) {
    switch (static_cast<Outcome>(outcome)) {
    case Outcome::AttachFailed:
        return "AttachConsole";
    case Outcome::IgnoreFailed:
        return "SetConsoleCtrlHandler";
    case Outcome::RaiseFailed:
        return "GenerateConsoleCtrlEvent";
    default:
        return nullptr;
    }
}

uint32_t ExitCodeOf(Outcome outcome, uint32_t error = 0) {
    uint32_t kept = error > ErrorBits ? ErrorBits : error;
    return SenderMark | static_cast<uint32_t>(outcome) << 24 | kept;
}

// Decimal digits only, 1 to 4294967295.
bool ParseProcessId(const char* text, uint32_t* processId) {
    uint64_t value = 0;
    int digits = 0;
    for (; text[digits] != '\0'; ++digits) {
        if (text[digits] < '0' || text[digits] > '9' || digits == 10) return false;
        value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
    }
    if (digits == 0 || value == 0 || value > 0xFFFFFFFFu) return false;
    *processId = static_cast<uint32_t>(value);
    return true;
}

void LogSenderFailure(const char* call, int slot, uint32_t error) {
    WriteLogf("%s failed for the Ctrl+C sender of process %d, error code = %d", call, slot, static_cast<int>(error));
}

// What the sender's exit code tells, logged unless the event was raised or
// the program has no console.
void ReportSenderExit(int slot, uint32_t code) {
    if (code == 0) return;
    uint32_t outcome = (code >> 24) & 0xF;
    if ((code & 0xF0000000) == SenderMark && outcome == static_cast<uint32_t>(Outcome::NoConsole)) return;
    const char* call = (code & 0xF0000000) == SenderMark ? FailedCall(outcome) : nullptr;
    if (call != nullptr)
        WriteLogf("%s failed for process %d, error code = %d", call, slot, static_cast<int>(code & ErrorBits));
    else
        WriteLogf("The Ctrl+C sender of process %d ended with exit code %u", slot, code);
}

}  // namespace

bool HasNoConsole(uint32_t error) {
    return error == os::ERROR_GEN_FAILURE || error == os::ERROR_INVALID_PARAMETER ||
           error == os::ERROR_INVALID_HANDLE;
}

uint32_t RunCtrlCSender(const char* processId) {
    uint32_t target = 0;
    if (!ParseProcessId(processId, &target)) return ExitCodeOf(Outcome::NoProcessId);
    if (!os::AttachConsole(target)) {
        uint32_t error = os::GetLastError();
        return HasNoConsole(error) ? ExitCodeOf(Outcome::NoConsole, error) : ExitCodeOf(Outcome::AttachFailed, error);
    }
    // One of the console's processes now, it would be ended by the event.
    if (!os::SetConsoleCtrlHandler(nullptr, 1)) return ExitCodeOf(Outcome::IgnoreFailed, os::GetLastError());
    if (!os::GenerateConsoleCtrlEvent(os::CTRL_C_EVENT, 0))
        return ExitCodeOf(Outcome::RaiseFailed, os::GetLastError());
    return 0;
}

void SendCtrlCThroughChild(int slot, uint32_t processId) {
    char line[TextRoom + 32];
    std::snprintf(line, sizeof line, "\"%s\" --send-ctrl-c %u", ModulePath, processId);
    os::StartupInfo startup{};
    startup.cb = sizeof startup;
    os::ProcessInformation sender{};
    if (!os::CreateProcessA(nullptr, line, 0, os::DETACHED_PROCESS, nullptr, nullptr, &startup, &sender)) {
        LogSenderFailure("CreateProcess", slot, os::GetLastError());
        return;
    }
    uint32_t waited = os::WaitForSingleObject(sender.hProcess, CtrlCSenderMilliseconds);
    if (waited != os::WAIT_OBJECT_0) {
        if (waited == os::WAIT_TIMEOUT)
            WriteLogf("The Ctrl+C sender of process %d did not finish within %u ms: ended", slot,
                      CtrlCSenderMilliseconds);
        else
            LogSenderFailure("WaitForSingleObject", slot, os::GetLastError());
        // Not left to run on: it may be attached to the program's console.
        // A process that has ended already refuses its termination with 5.
        if (os::TerminateProcess(sender.hProcess, 1)) {
            os::WaitForSingleObject(sender.hProcess, CtrlCSenderMilliseconds);
        } else {
            uint32_t error = os::GetLastError();
            if (error != os::ERROR_ACCESS_DENIED) LogSenderFailure("TerminateProcess", slot, error);
        }
    } else {
        uint32_t code = 0;
        if (os::GetExitCodeProcess(sender.hProcess, &code))
            ReportSenderExit(slot, code);
        else
            LogSenderFailure("GetExitCodeProcess", slot, os::GetLastError());
    }
    CloseHandleLogged(sender.hThread);
    CloseHandleLogged(sender.hProcess);
}
