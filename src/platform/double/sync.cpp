// The double's named mutexes. The core's threads are kept apart by its own
// locks, so a mutex here models only what other processes do to it: hold it
// or leave it abandoned. Each handle counts the waits that took the mutex,
// so that a release without one, or a close while still owned, is a fault.
#include "platform/double/double_state.h"

using namespace fake::detail;

static constexpr uint32_t ERROR_NOT_OWNER = 288;

namespace os {

Handle CreateMutexExA(const char* name, uint32_t flags, uint32_t desiredAccess) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateMutexExA %s flags=0x%x access=0x%x", Text(name).c_str(), flags, desiredAccess);
    if (ScriptedToFail(s, "CreateMutexExA")) return nullptr;
    if (name == nullptr) {
        AddFault(s, "CreateMutexExA without a name");
        FailWith(s, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // What Windows answers for a backslash after the namespace prefix.
    std::string text = name;
    size_t prefix = text.find('\\');
    if (prefix != std::string::npos && text.find('\\', prefix + 1) != std::string::npos) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    s.mutexes[text];
    return OpenHandle(s, HandleKind::Mutex, "mutex " + text, 0, text);
}

int ReleaseMutex(Handle mutex) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, mutex, HandleKind::Mutex, "ReleaseMutex");
    Record(s, "ReleaseMutex %s", info ? info->label.c_str() : "(unknown)");
    if (ScriptedToFail(s, "ReleaseMutex")) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    if (info->owned == 0) {
        AddFault(s, "ReleaseMutex of %s, which this thread does not own", info->label.c_str());
        FailWith(s, ERROR_NOT_OWNER);
        return 0;
    }
    --info->owned;
    return 1;
}

}  // namespace os

namespace fake::detail {

// A mutex held elsewhere is waited for in virtual time, until a test lets go
// of it or the wait runs out.
uint32_t WaitForMutex(State& s, std::unique_lock<std::mutex>& lock, HandleInfo& info,
                      uint32_t milliseconds) {
    Record(s, "WaitForSingleObject %s ms=%u", info.label.c_str(), milliseconds);
    if (ScriptedToFail(s, "WaitForSingleObject")) return os::WAIT_FAILED;
    std::string name = info.service;
    uint64_t deadline = milliseconds == os::INFINITE ? Never : s.clock + milliseconds;
    if (!BlockUntil(s, lock, deadline, [&] { return !s.mutexes[name].heldElsewhere; })) {
        Succeeded();
        return os::WAIT_TIMEOUT;
    }
    ++info.owned;
    NamedMutex& named = s.mutexes[name];
    Succeeded();
    if (named.abandoned) {
        named.abandoned = false;
        return os::WAIT_ABANDONED;
    }
    return os::WAIT_OBJECT_0;
}

}  // namespace fake::detail

namespace fake {

void HoldMutex(const std::string& name, bool held) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mutexes[name].heldElsewhere = held;
    s.changed.notify_all();
}

void AbandonMutex(const std::string& name) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mutexes[name] = NamedMutex{false, true};
}

}  // namespace fake
