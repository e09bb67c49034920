#include "supervisor/launch/memory_limit_messages.h"

#include "config/size_reading.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "log/logged_close.h"

namespace {

// The launch a message belongs to: its completion key, made of the slot
// (plus 1, so that 0 stays the thread's end) and a count of the launches
// with a limit, so that a message of a job the slot let go of is not taken
// for its present program's.
struct HeardJob {
    uintptr_t key;
    uint32_t limit;
    bool logged;
};

// LimitLock guards the rest; it is taken under a slot's lock and by the
// thread, and held through no call but the port's and the thread's making.
os::CriticalSection LimitLock;
os::Handle Port;
os::Handle Thread;
HeardJob Heard[SlotCount];
uintptr_t Launches;

constexpr uintptr_t SlotBits = 8;

void LimitMessagesThread(void*) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t key = 0;
        os::Overlapped* overlapped = nullptr;
        if (!os::GetQueuedCompletionStatus(Port, &message, &key, &overlapped, os::INFINITE)) {
            uint32_t error = os::GetLastError();
            WriteLogf("GetQueuedCompletionStatus failed, error code = %d", static_cast<int>(error));
            return;
        }
        if (key == 0) return;
        // The job's other news (processes started and ended) is the watch's business, not this.
        if (message != os::JOB_OBJECT_MSG_JOB_MEMORY_LIMIT) continue;
        int slot = static_cast<int>(key & ((uintptr_t{1} << SlotBits) - 1)) - 1;
        if (slot < 0 || slot >= SlotCount) continue;
        os::EnterCriticalSection(&LimitLock);
        HeardJob& heard = Heard[slot];
        bool first = heard.key == key && !heard.logged;
        heard.logged = heard.logged || first;
        uint32_t limit = heard.limit;
        os::LeaveCriticalSection(&LimitLock);
        // The program may go on trying: one entry per launch tells what happened.
        if (first)
            WriteLogf("Process %d reached its memory limit of %s: an allocation of process id %u failed", slot,
                      FormatSize(limit).c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(overlapped)));
    }
}

// The port and the thread, at the first limit. Under LimitLock; *call names
// what failed.
bool StartHearing(const char** call, uint32_t* error) {
    if (Thread != nullptr) return true;
    if (Port == nullptr) Port = os::CreateIoCompletionPort(nullptr, nullptr, 0);
    if (Port == nullptr) {
        *call = "CreateIoCompletionPort";
        *error = os::GetLastError();
        return false;
    }
    Thread = os::CreateThread(LimitMessagesThread, nullptr);
    if (Thread == nullptr) {
        *call = "CreateThread";
        *error = os::GetLastError();
        return false;
    }
    return true;
}

}  // namespace

void CreateMemoryLimitLock() { os::InitializeCriticalSection(&LimitLock); }

void HearJobMemoryLimit(int slot, os::Handle job, uint32_t limit) {
    const char* call = nullptr;
    uint32_t error = 0;
    os::EnterCriticalSection(&LimitLock);
    bool hearing = StartHearing(&call, &error);
    uintptr_t key = (++Launches << SlotBits) | static_cast<uintptr_t>(slot + 1);
    if (hearing) Heard[slot] = HeardJob{key, limit, false};
    os::Handle port = Port;
    os::LeaveCriticalSection(&LimitLock);
    if (hearing && !os::AssociateJobCompletionPort(job, port, key)) {
        call = "AssociateJobCompletionPort";
        error = os::GetLastError();
        hearing = false;
    }
    if (!hearing)
        WriteLogf("Process %d reaching its memory limit is not logged: %s failed, error code = %d", slot, call,
                  static_cast<int>(error));
}

// For the tests: the thread ended and the slots forgotten, closing nothing,
// as the double they used is about to be reset.
void EndMemoryLimitMessages() {
    if (Thread != nullptr) {
        os::PostQueuedCompletionStatus(Port, 0, 0, nullptr);
        os::WaitForSingleObject(Thread, os::INFINITE);
        CloseHandleLogged(Thread);
    }
    Thread = nullptr;
    Port = nullptr;
    for (HeardJob& heard : Heard) heard = HeardJob{};
    Launches = 0;
}
