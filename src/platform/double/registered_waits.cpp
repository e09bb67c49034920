// The double's registered waits. Each runs on a thread of its own, tracked for
// the virtual clock and counted among the core's threads as CreateThread's are: blocked until its process ends
// (by EndProcess, a quit it obeys, or TerminateProcess) or the wait is
// unregistered, then calling back without the double's lock.
#include "platform/double/double_state.h"

using namespace fake::detail;

static bool ProcessGone(State& s, uint32_t pid) {
    fake::Process* process = ProcessWithPid(s, pid);
    return process == nullptr || process->state != fake::ProcessState::Running;
}

namespace os {

int RegisterWaitForSingleObject(Handle* waitHandle, Handle process, WaitCallback callback, void* context) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, process, HandleKind::Process, "RegisterWaitForSingleObject");
    Record(s, "RegisterWaitForSingleObject pid=%u", info ? info->pid : 0u);
    if (ScriptedToFail(s, "RegisterWaitForSingleObject")) return 0;
    if (info == nullptr || waitHandle == nullptr || callback == nullptr) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto wait = std::make_shared<RegisteredWait>();
    wait->pid = info->pid;
    wait->process = process;
    wait->callback = callback;
    wait->context = context;
    Handle handle = OpenHandle(s, HandleKind::Wait, "wait " + std::to_string(info->pid));
    s.waits[handle] = wait;
    // Counted as running before the call returns, as CreateThread's threads are.
    RunnerUp(s);
    CoreThreadBegins(s);
    std::thread([&s, wait] {
        SetThisThreadTracked(true);
        MarkCoreThread();
        std::unique_lock<std::mutex> lock(s.mutex);
        BlockUntil(s, lock, Never, [&] { return wait->unregistered || ProcessGone(s, wait->pid); });
        if (!wait->unregistered) {
            // The process object is signalled: a termination under way is done.
            fake::Process* process = ProcessWithPid(s, wait->pid);
            if (process && process->state == fake::ProcessState::Terminating)
                EndLocked(s, *process, process->exitCode);
            wait->callingBack = true;
            wait->callbackThread = std::this_thread::get_id();
            lock.unlock();
            wait->callback(wait->context);
            lock.lock();
            wait->callingBack = false;
        }
        wait->finished = true;
        CoreThreadEnds(s);
        RunnerDown(s);
        s.changed.notify_all();
    }).detach();
    *waitHandle = handle;
    Succeeded();
    return 1;
}

int UnregisterWaitEx(Handle waitHandle) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, waitHandle, HandleKind::Wait, "UnregisterWaitEx");
    Record(s, "UnregisterWaitEx %s", info ? info->label.c_str() : "unknown");
    if (ScriptedToFail(s, "UnregisterWaitEx")) return 0;
    auto found = s.waits.find(waitHandle);
    if (info == nullptr || found == s.waits.end()) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    std::shared_ptr<RegisteredWait> wait = found->second;
    if (wait->callingBack && wait->callbackThread == std::this_thread::get_id()) {
        AddFault(s, "UnregisterWaitEx from the wait's own callback, which never returns on Windows");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    wait->unregistered = true;
    s.changed.notify_all();
    BlockUntil(s, lock, Never, [&] { return wait->finished; });
    info = UseHandle(s, waitHandle, HandleKind::Wait, "UnregisterWaitEx");
    if (info != nullptr) {
        info->open = false;
        s.handleEvents.push_back("close " + info->label);
    }
    s.waits.erase(waitHandle);
    Succeeded();
    return 1;
}

}  // namespace os
