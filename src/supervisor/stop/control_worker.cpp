// The queue of stops and restart requests and the thread that works it off.
//
// The handler queues and the worker takes, both under QueueLock; the worker
// is woken by QueueChanged and the handler by RequestDone, each an auto-reset
// event with one waiter. Requests are numbered as they arrive, so the handler
// can tell when its own is done without a handle per request.
#include "supervisor/stop/control_worker.h"

#include "log/log.h"
#include "supervisor/launch/launch.h"
#include "supervisor/slots/process_table.h"
#include "log/logged_close.h"

namespace {

enum class Kind { Restart, Stop, Quit };

struct Request {
    Kind kind;
    int slot;
    uint64_t number;
};

// A restart waits for the one before it at most RestartAnswerMilliseconds
// before it is answered, so the queue holds few; past this many a request is
// carried out where it arrived.
constexpr int QueueRoom = 64;

os::CriticalSection QueueLock;
Request Queue[QueueRoom];
int QueueHead, QueueLength;
uint64_t LastQueued, LastDone;
bool StopRequested;
os::Handle QueueChanged, RequestDone, Worker;
StopProgress Progress;

void CarryOut(const Request& request) {
    switch (request.kind) {
    case Kind::Restart:
        if (request.slot == AllSlots)
            RestartAllProcesses();
        else
            RestartProcess(request.slot);
        break;
    case Kind::Stop:
        StopServiceSlots(Progress);
        break;
    case Kind::Quit:
        break;
    }
}

void Finish(const Request& request) {
    os::EnterCriticalSection(&QueueLock);
    if (request.number > LastDone) LastDone = request.number;
    os::LeaveCriticalSection(&QueueLock);
    if (RequestDone != nullptr) os::SetEvent(RequestDone);
}

void WorkerRoutine(void*) {
    for (;;) {
        os::EnterCriticalSection(&QueueLock);
        if (QueueLength == 0) {
            os::LeaveCriticalSection(&QueueLock);
            os::WaitForSingleObject(QueueChanged, os::INFINITE);
            continue;
        }
        Request request = Queue[QueueHead];
        QueueHead = (QueueHead + 1) % QueueRoom;
        --QueueLength;
        os::LeaveCriticalSection(&QueueLock);
        CarryOut(request);
        Finish(request);
        // Nothing follows a stop: the service is gone once it is reported.
        if (request.kind != Kind::Restart) return;
    }
}

// Queues a request, at the back or, for a stop, in front of all that waits,
// which it makes void (a quit too). Returns its number, or 0 when it must be carried out
// by the caller (no worker, or no room). The caller holds QueueLock.
uint64_t Enqueue(Kind kind, int slot) {
    if (Worker == nullptr) return 0;
    if (kind != Kind::Restart) {
        // What waits would run after launches closed: restarts that could
        // only stop slots the stop is about to stop.
        for (int i = 0; i < QueueLength; ++i) {
            uint64_t number = Queue[(QueueHead + i) % QueueRoom].number;
            if (number > LastDone) LastDone = number;
        }
        QueueLength = 0;
    }
    if (QueueLength == QueueRoom) return 0;
    Request request{kind, slot, ++LastQueued};
    Queue[(QueueHead + QueueLength) % QueueRoom] = request;
    ++QueueLength;
    return request.number;
}

// Wakes the worker for the request just queued as number, trying twice. When
// the wake cannot be given the worker would sleep on with it, so the request
// is taken back, unless begun, for the caller to carry out: 0 then.
int HandOver(uint64_t number) {
    for (int tries = 0; tries < 2; ++tries) {
        if (os::SetEvent(QueueChanged)) return 1;
        uint32_t error = os::GetLastError();
        WriteLogf("SetEvent failed, error code = %d", static_cast<int>(error));
    }
    os::EnterCriticalSection(&QueueLock);
    // The handler and the looks' thread both queue: it need not be the last.
    bool takenBack = false;
    for (int i = 0; i < QueueLength && !takenBack; ++i) {
        if (Queue[(QueueHead + i) % QueueRoom].number != number) continue;
        for (int j = i; j + 1 < QueueLength; ++j)
            Queue[(QueueHead + j) % QueueRoom] = Queue[(QueueHead + j + 1) % QueueRoom];
        --QueueLength;
        takenBack = true;
    }
    os::LeaveCriticalSection(&QueueLock);
    return takenBack ? 0 : 1;
}

}  // namespace

void PrepareControlQueue(StopProgress progress) {
    os::InitializeCriticalSection(&QueueLock);
    Progress = progress;
    QueueHead = QueueLength = 0;
    LastQueued = LastDone = 0;
    StopRequested = false;
    Worker = QueueChanged = RequestDone = nullptr;
}

int StartControlWorker() {
    os::EnterCriticalSection(&QueueLock);
    bool stopped = StopRequested;
    os::LeaveCriticalSection(&QueueLock);
    if (stopped) return 0;  // a stop came first and was carried out where it arrived
    QueueChanged = os::CreateEventA(0, 0);
    uint32_t error = os::GetLastError();
    if (QueueChanged != nullptr) {
        RequestDone = os::CreateEventA(0, 0);
        error = os::GetLastError();
    }
    if (QueueChanged == nullptr || RequestDone == nullptr) {
        WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
    } else {
        os::Handle thread = os::CreateThread(WorkerRoutine, nullptr);
        error = os::GetLastError();
        if (thread != nullptr) {
            // Requests go to the worker from here on.
            os::EnterCriticalSection(&QueueLock);
            Worker = thread;
            os::LeaveCriticalSection(&QueueLock);
            return 1;
        }
        WriteLogf("CreateThread failed, error code = %d", static_cast<int>(error));
    }
    if (RequestDone != nullptr) CloseHandleLogged(RequestDone);
    if (QueueChanged != nullptr) CloseHandleLogged(QueueChanged);
    RequestDone = QueueChanged = nullptr;
    return 0;
}

void EndControlWorker() {
    os::EnterCriticalSection(&QueueLock);
    bool running = Worker != nullptr;
    // Also after a stop, which its caller may have carried out itself.
    uint64_t quit = running ? Enqueue(Kind::Quit, 0) : 0;
    os::LeaveCriticalSection(&QueueLock);
    if (!running) return;
    // A worker that cannot be woken is left to the end of the process.
    if (!HandOver(quit)) return;
    if (os::WaitForSingleObject(Worker, os::INFINITE) != os::WAIT_OBJECT_0) {
        // Still at work, it may yet use its events: all is left to the end of the process.
        uint32_t error = os::GetLastError();
        WriteLogf("WaitForSingleObject failed, error code = %d", static_cast<int>(error));
        return;
    }
    CloseHandleLogged(Worker);
    CloseHandleLogged(RequestDone);
    CloseHandleLogged(QueueChanged);
    Worker = RequestDone = QueueChanged = nullptr;
}

bool StopAtOnce() {
    if (AnySlotOccupied()) return false;
    os::EnterCriticalSection(&QueueLock);
    bool idle = !StopRequested && QueueLength == 0 && LastDone == LastQueued;
    if (idle) {
        CloseLaunches();
        idle = !AnyLaunchUnderWay() && !AnySlotOccupied();
        StopRequested = idle;
    }
    os::LeaveCriticalSection(&QueueLock);
    if (idle) FinishServiceStop(Progress);
    return idle;
}

bool PrepareStop(uint32_t* estimate) {
    os::EnterCriticalSection(&QueueLock);
    bool first = !StopRequested;
    StopRequested = true;
    os::LeaveCriticalSection(&QueueLock);
    if (first) *estimate = BeginServiceStop();
    return first;
}

void RequestStop() {
    os::EnterCriticalSection(&QueueLock);
    uint64_t number = Enqueue(Kind::Stop, 0);
    os::LeaveCriticalSection(&QueueLock);
    if (number == 0 || !HandOver(number)) StopServiceSlots(Progress);
}

int RequestRestart(int slot, uint32_t waitMilliseconds) {
    os::EnterCriticalSection(&QueueLock);
    if (StopRequested) {
        os::LeaveCriticalSection(&QueueLock);
        return 1;
    }
    uint64_t number = Enqueue(Kind::Restart, slot);
    os::LeaveCriticalSection(&QueueLock);
    if (number == 0 || !HandOver(number)) {
        CarryOut(Request{Kind::Restart, slot, 0});
        return 1;
    }
    uint64_t deadline = os::GetTickCount64() + waitMilliseconds;
    for (;;) {
        os::EnterCriticalSection(&QueueLock);
        bool done = LastDone >= number;
        os::LeaveCriticalSection(&QueueLock);
        if (done) return 1;
        uint64_t now = os::GetTickCount64();
        if (now >= deadline) return 0;
        os::WaitForSingleObject(RequestDone, static_cast<uint32_t>(deadline - now));
    }
}
