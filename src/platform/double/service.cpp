// The double's dispatcher: what the Service Control Manager does for a service
// it started. ServiceMain runs on a thread of its own; the controls are
// delivered on the dispatcher's thread, one after another, as they are on
// Windows (the main thread); after a stop-pending report the dispatcher
// returns only once the service reports stopped.
#include <thread>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace os {

// Checks the script, the connection and the table in that order, then starts ServiceMain, delivers
// the scripted controls and waits for both the stop and the thread's end. A failure on the way in
// returns before any thread is made.
int StartServiceCtrlDispatcherA(const ServiceTableEntry* table) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    Record(s, "StartServiceCtrlDispatcherA %s", table ? Text(table[0].lpServiceName).c_str() : "(null)");
    if (ScriptedToFail(s, "StartServiceCtrlDispatcherA")) return 0;
    if (!s.connected) {
        FailWith(s, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return 0;
    }
    if (table == nullptr || table[0].lpServiceProc == nullptr || table[1].lpServiceName != nullptr ||
        table[1].lpServiceProc != nullptr) {
        AddFault(s, "StartServiceCtrlDispatcherA without a one-entry table ending in two nulls");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A copy, because the lock is let go several times below and the script must stay the same for
    // the whole run.
    fake::Dispatcher script = s.dispatcher;
    // Cleared under the lock before ServiceMain can run, so that reports of an earlier run cannot
    // end the waits of this one.
    s.serviceMainDone = false;
    s.stoppedReported = false;
    s.stopPendingReported = false;
    // The caller is the manager's thread for the service from now on, and
    // ServiceMain's thread runs from the moment it is made.
    bool wasTracked = ThisThreadIsTracked();
    SetThisThreadTracked(true);
    // One count is for this thread and one for ServiceMain's. Each thread gives back its own with
    // RunnerDown.
    RunnerUp(s);
    RunnerUp(s);
    lock.unlock();

    // ServiceMain takes pointers to writable text, so argv points into these copies. They must not
    // be resized after argv is filled, and they outlive the thread because of the join.
    std::vector<std::string> arguments = script.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // The closing null is not counted: two arguments give a count of 2 and three pointers.
    argv.push_back(nullptr);
    ServiceMainRoutine serviceMain = table[0].lpServiceProc;
    // Capturing locals by reference holds only because this function joins the thread before it
    // returns.
    std::thread entry([&] {
        SetThisThreadTracked(true);
        serviceMain(static_cast<uint32_t>(arguments.size()), argv.data());
        // Taken only after ServiceMain has returned, since the calls it makes into the double lock
        // the same mutex.
        std::lock_guard<std::mutex> done(s.mutex);
        s.serviceMainDone = true;
        RunnerDown(s);
        s.changed.notify_all();
    });

    lock.lock();
    // A negative controlsAfterLaunches holds the controls back until ServiceMain returns. With 0
    // they start as soon as a handler is registered, and with 2 after the second launch as well.
    BlockUntil(s, lock, Never, [&] {
        return s.serviceMainDone || (script.controlsAfterLaunches >= 0 && s.handler != nullptr &&
                                     s.launches >= script.controlsAfterLaunches);
    });
    for (uint32_t control : script.controls) {
        // Read again for each control, under the lock. Once the service has reported stopped, the
        // controls left in the script are dropped.
        HandlerRoutine handler = s.handler;
        if (handler == nullptr || s.stoppedReported) break;
        Record(s, "Control %u", control);
        // The handler may well call SetServiceStatus, which takes this mutex and would deadlock if
        // it were still held.
        lock.unlock();
        handler(control);
        lock.lock();
    }
    // As the manager's dispatcher, return only once a pending stop is done.
    BlockUntil(s, lock, Never, [&] { return s.stoppedReported || !s.stopPendingReported; });
    RunnerDown(s);
    SetThisThreadTracked(wasTracked);
    // ServiceMain's thread needs the mutex to mark itself done, so joining with the lock held
    // would hang.
    lock.unlock();
    entry.join();
    Succeeded();
    return 1;
}

Handle RegisterServiceCtrlHandlerA(const char* serviceName, HandlerRoutine handler) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "RegisterServiceCtrlHandlerA %s", Text(serviceName).c_str());
    if (ScriptedToFail(s, "RegisterServiceCtrlHandlerA")) return nullptr;
    if (handler == nullptr) {
        AddFault(s, "RegisterServiceCtrlHandlerA without a handler");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both the handler and the status handle are set before the notify, because the dispatcher may
    // be waiting for the handler.
    s.handler = handler;
    s.statusHandle = OpenHandle(s, HandleKind::Status, std::string("status ") + Text(serviceName));
    s.changed.notify_all();
    return s.statusHandle;
}

int SetServiceStatus(Handle statusHandle, ServiceStatus* status) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "SetServiceStatus state=%u type=0x%x accepted=%u exit=%u specific=%u checkpoint=%u hint=%u",
           status ? status->dwCurrentState : 0u, status ? status->dwServiceType : 0u,
           status ? status->dwControlsAccepted : 0u, status ? status->dwWin32ExitCode : 0u,
           status ? status->dwServiceSpecificExitCode : 0u, status ? status->dwCheckPoint : 0u,
           status ? status->dwWaitHint : 0u);
    if (ScriptedToFail(s, "SetServiceStatus")) return 0;
    // Only the handle of the latest registration is accepted. A refused report is not stored and
    // changes neither stop flag.
    if (status == nullptr || statusHandle == nullptr || statusHandle != s.statusHandle) {
        AddFault(s, "SetServiceStatus without the registered status handle or a record");
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // A process that is still terminating counts as live: one running, one terminating and one
    // ended give 2.
    int live = 0;
    for (const fake::Process& process : s.processes) live += process.state != fake::ProcessState::Ended;
    s.statusReports.push_back(fake::StatusReport{*status, live, s.clock});
    // The flags are only ever set here. After stop pending and then stopped both are true, which
    // lets the dispatcher return; with neither, it does not wait at all.
    if (status->dwCurrentState == SERVICE_STOPPED) s.stoppedReported = true;
    if (status->dwCurrentState == SERVICE_STOP_PENDING) s.stopPendingReported = true;
    s.changed.notify_all();
    return 1;
}

}  // namespace os

namespace fake {

void SetConsoleEvents(const ConsoleEvents& events) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.consoleEvents = events;
}

void ConnectDispatcher(const Dispatcher& dispatcher) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected = true;
    s.dispatcher = dispatcher;
}

// Returns a copy, so the caller can read it without the lock while further reports come in.
std::vector<StatusReport> StatusReports() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.statusReports;
}

}  // namespace fake
