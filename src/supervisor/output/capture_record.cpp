// The captures not yet freed and their lock. A direct capture has no pipe and
// no part for the thread: the program's standard handles are the file
// itself, and the record only keeps the file from being another slot's while
// the slot holds it.
#include "supervisor/output/capture_record.h"

#include <vector>

#include "log/logged_close.h"

static os::CriticalSection CaptureLock;
// Every capture not yet freed.
static std::vector<OutputCapture*> Captures;

void CreateOutputLock() { os::InitializeCriticalSection(&CaptureLock); }

void LockCaptures() { os::EnterCriticalSection(&CaptureLock); }
void UnlockCaptures() { os::LeaveCriticalSection(&CaptureLock); }

void AddCapture(OutputCapture* capture) { Captures.push_back(capture); }

void Settle(OutputCapture* capture) {
    if (!capture->finished || !capture->released || capture->posts > 0) return;
    std::erase(Captures, capture);
    if (capture->token != nullptr) CloseHandleLogged(capture->token);
    if (capture->drained != nullptr) CloseHandleLogged(capture->drained);
    delete capture;
}

int SlotWriting(const OutputCapture* capture, const Judgement& judged) {
    for (const OutputCapture* other : Captures)
        if (other != capture && !other->released && SameFile(other->judged, judged)) return other->slot;
    return -1;
}

void FreeAllCaptures() {
    for (OutputCapture* capture : Captures) delete capture;
    Captures.clear();
}
