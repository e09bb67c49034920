// The output capture's thread and records. A capture is shared by the slot
// that holds it and the capture thread: the slot makes it, begins it and
// lets go of it; the thread reads its pipe, writes its file, and sees its
// pipe end. It is freed by whichever comes last, once no packet naming it
// is left on the port. The fields each side alone touches need no lock; the
// rest are under CaptureLock, which is taken after a slot's lock and held
// through no wait.
#include "supervisor/output_capture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ascii_case.h"
#include "config/config.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "paths/paths.h"
#include "config/slot_readiness.h"
#include "supervisor/output_match.h"
#include "supervisor/output_rotation.h"

// What a posted packet asks of the capture thread (its byte count); a packet
// with the key 0 ends the thread.
enum Command : uint32_t {
    BeginReading = 1,
    DropTheRest = 2,
};

struct OutputCapture {
    int slot;
    char path[TextRoom];
    uint64_t limit;
    int keep;
    os::Handle readEnd;
    os::Handle writeEnd;
    os::Handle drained;  // set once the pipe has ended and the file is closed

    // The capture thread's alone.
    os::Overlapped overlapped;
    os::Handle file;
    uint64_t size;
    bool reported;  // a failure of its file was logged
    bool dropping;
    // "ReadyWhen" output:TEXT: the text, empty for none, and the end of the
    // line that the last chunk left unfinished.
    std::string readyText;
    std::string readyCarry;

    std::atomic<bool> readySeen;  // a line held readyText

    // Under CaptureLock.
    bool finished;  // the pipe has ended
    bool released;  // the slot let go
    int posts;      // packets naming it not yet taken

    char buffer[OutputReadBytes];
};

static os::CriticalSection CaptureLock;
static os::Handle Port;
static os::Handle Thread;
// Every capture not yet freed.
static std::vector<OutputCapture*> Captures;

void CreateOutputLock() { os::InitializeCriticalSection(&CaptureLock); }

bool OutputShowedReady(const OutputCapture* capture) { return capture->readySeen.load(); }

os::Handle OutputWriteEnd(const OutputCapture* capture) { return capture->writeEnd; }

static bool SamePath(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = AsciiLower(*a), y = AsciiLower(*b);
        if (x != y && !(IsPathSeparator(x) && IsPathSeparator(y))) return false;
    }
    return *a == *b;
}

// Frees the capture once nothing refers to it any more. The caller holds
// CaptureLock.
static void Settle(OutputCapture* capture) {
    if (!capture->finished || !capture->released || capture->posts > 0) return;
    std::erase(Captures, capture);
    CloseHandleLogged(capture->drained);
    delete capture;
}

static bool Post(OutputCapture* capture, Command command) {
    os::EnterCriticalSection(&CaptureLock);
    ++capture->posts;
    os::LeaveCriticalSection(&CaptureLock);
    if (os::PostQueuedCompletionStatus(Port, command, reinterpret_cast<uintptr_t>(capture), nullptr)) return true;
    uint32_t error = os::GetLastError();
    os::EnterCriticalSection(&CaptureLock);
    --capture->posts;
    os::LeaveCriticalSection(&CaptureLock);
    os::SetLastError(error);
    return false;
}

// --- The capture thread ----------------------------------------------------

static void Report(OutputCapture* capture, const char* call, uint32_t error) {
    if (capture->reported) return;
    capture->reported = true;
    WriteLogf("Output of process %d not written to '%s', %s failed, error code = %d", capture->slot,
              capture->path, call, static_cast<int>(error));
}

static void CloseFile(OutputCapture* capture) {
    if (capture->file == nullptr) return;
    CloseHandleLogged(capture->file);
    capture->file = nullptr;
}

// Closed first: a file that is open cannot be renamed under Wine.
static bool Rotate(OutputCapture* capture) {
    CloseFile(capture);
    for (const RotationMove& move : RotationMoves(capture->path, capture->keep)) {
        bool deleting = move.to.empty();
        int done = deleting ? os::DeleteFileA(move.from.c_str())
                            : os::MoveFileExA(move.from.c_str(), move.to.c_str(), os::MOVEFILE_REPLACE_EXISTING);
        if (done) continue;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND) continue;
        Report(capture, deleting ? "DeleteFileA" : "MoveFileExA", error);
        return false;
    }
    return true;
}

// What cannot be written is dropped: the pipe must be read on whatever the
// file does. A failed write or rotation leaves the file closed, so the next
// chunk opens it anew and learns its size as it is.
static void WriteOutput(OutputCapture* capture, const char* data, size_t length) {
    while (length > 0) {
        if (capture->file == nullptr) {
            capture->file = os::OpenAppendFile(capture->path, &capture->size);
            if (capture->file == nullptr) {
                Report(capture, "OpenAppendFile", os::GetLastError());
                return;
            }
        }
        OutputStep step = NextOutputStep(capture->size, capture->limit, data, length);
        if (step.write > 0) {
            uint32_t written = 0;
            if (!os::WriteFile(capture->file, data, static_cast<uint32_t>(step.write), &written)) {
                uint32_t error = os::GetLastError();
                CloseFile(capture);
                Report(capture, "WriteFile", error);
                return;
            }
            capture->size += step.write;
            data += step.write;
            length -= step.write;
        }
        if (step.rotate && !Rotate(capture)) return;
    }
}

static void Finish(OutputCapture* capture) {
    CloseFile(capture);
    CloseHandleLogged(capture->readEnd);
    os::EnterCriticalSection(&CaptureLock);
    capture->finished = true;
    os::SetEvent(capture->drained);
    Settle(capture);
    os::LeaveCriticalSection(&CaptureLock);
}

// The completion comes to the port whether the read is done at once or not.
static void Read(OutputCapture* capture) {
    capture->overlapped = os::Overlapped{};
    if (os::ReadFile(capture->readEnd, capture->buffer, sizeof capture->buffer, &capture->overlapped)) return;
    if (os::GetLastError() == os::ERROR_IO_PENDING) return;
    Finish(capture);
}

static void Carry(OutputCapture* capture, Command command) {
    if (command == BeginReading) {
        Read(capture);
    } else {
        capture->dropping = true;
        CloseFile(capture);
    }
    os::EnterCriticalSection(&CaptureLock);
    --capture->posts;
    Settle(capture);
    os::LeaveCriticalSection(&CaptureLock);
}

static void OutputCaptureThread(void*) {
    for (;;) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        os::Overlapped* overlapped = nullptr;
        int ok = os::GetQueuedCompletionStatus(Port, &bytes, &key, &overlapped, os::INFINITE);
        if (!ok && overlapped == nullptr) {
            uint32_t error = os::GetLastError();
            WriteLogf("GetQueuedCompletionStatus failed, error code = %d", static_cast<int>(error));
            return;
        }
        if (key == 0) return;
        auto* capture = reinterpret_cast<OutputCapture*>(key);
        if (overlapped == nullptr) {
            Carry(capture, static_cast<Command>(bytes));
        } else if (!ok) {
            // 109 once every writer is gone, 995 for a read that was cancelled.
            Finish(capture);
        } else {
            if (!capture->readyText.empty() && !capture->readySeen.load() &&
                OutputLineHolds(capture->readyText, &capture->readyCarry, capture->buffer, bytes))
                capture->readySeen.store(true);
            if (!capture->dropping) WriteOutput(capture, capture->buffer, bytes);
            Read(capture);
        }
    }
}

// --- The slot's side ------------------------------------------------------------

static void NotCaptured(int slot, const char* call, uint32_t error) {
    WriteLogf("Output of process %d not captured, %s failed, error code = %d", slot, call, static_cast<int>(error));
}

// The call that failed and its error, logged once CaptureLock is let go.
struct Failure {
    const char* call;
    uint32_t error;
};

// The port and the thread, at the first capture. The caller holds CaptureLock.
static bool StartCapture(Failure* failure) {
    if (Thread != nullptr) return true;
    if (Port == nullptr) {
        Port = os::CreateIoCompletionPort(nullptr, nullptr, 0);
        if (Port == nullptr) {
            *failure = Failure{"CreateIoCompletionPort", os::GetLastError()};
            return false;
        }
    }
    Thread = os::CreateThread(OutputCaptureThread, nullptr);
    if (Thread == nullptr) {
        *failure = Failure{"CreateThread", os::GetLastError()};
        return false;
    }
    return true;
}

// The slot whose program writes path, or -1. The caller holds CaptureLock.
static int SlotWriting(const char* path) {
    for (const OutputCapture* other : Captures)
        if (!other->released && SamePath(other->path, path)) return other->slot;
    return -1;
}

// The caller holds CaptureLock.
static OutputCapture* MakeCapture(int slot, const char* path, uint64_t limit, int keep, Failure* failure) {
    os::Handle readEnd = nullptr, writeEnd = nullptr;
    if (!os::CreateOutputPipe(&readEnd, &writeEnd)) {
        *failure = Failure{"CreateOutputPipe", os::GetLastError()};
        return nullptr;
    }
    auto* capture = new OutputCapture{};
    os::Handle drained = os::CreateEventA(1, 0);
    if (drained == nullptr || os::CreateIoCompletionPort(readEnd, Port, reinterpret_cast<uintptr_t>(capture)) == nullptr) {
        *failure = Failure{drained == nullptr ? "CreateEventA" : "CreateIoCompletionPort", os::GetLastError()};
        if (drained != nullptr) CloseHandleLogged(drained);
        CloseHandleLogged(writeEnd);
        CloseHandleLogged(readEnd);
        delete capture;
        return nullptr;
    }
    capture->slot = slot;
    std::snprintf(capture->path, sizeof capture->path, "%s", path);
    capture->limit = limit;
    capture->keep = keep;
    capture->readEnd = readEnd;
    capture->writeEnd = writeEnd;
    capture->drained = drained;
    Captures.push_back(capture);
    return capture;
}

OutputCapture* PrepareOutput(int slot, const char* section, os::StartupInfo* startup) {
    char file[TextRoom];
    GetConfigText(section, "OutputFile", file);
    if (file[0] == '\0') return nullptr;
    char path[TextRoom];
    std::snprintf(path, sizeof path, "%s", AbsolutePath(FolderOf(ModulePath), file).c_str());
    uint64_t limit = OutputLimit(GetConfigInteger(section, "OutputMaxBytes"));
    int keep = OutputKeep(GetConfigInteger(section, "OutputKeep"));
    char readyWhen[TextRoom];
    GetConfigText(section, "ReadyWhen", readyWhen);
    ReadyRule rule = ParseReadyWhen(readyWhen);

    os::EnterCriticalSection(&CaptureLock);
    int writer = SlotWriting(path);
    Failure failure{nullptr, 0};
    OutputCapture* capture = nullptr;
    if (writer < 0 && StartCapture(&failure)) capture = MakeCapture(slot, path, limit, keep, &failure);
    os::LeaveCriticalSection(&CaptureLock);
    if (writer >= 0)
        WriteLogf("Output of process %d not captured: '%s' is already the output of process %d", slot, path, writer);
    else if (capture == nullptr)
        NotCaptured(slot, failure.call, failure.error);
    if (capture == nullptr) return nullptr;
    if (rule.kind == ReadyKind::Output) capture->readyText = rule.text;

    // One handle for both, so that what the program writes to either keeps
    // its order.
    startup->dwFlags |= os::STARTF_USESTDHANDLES;
    startup->hStdOutput = capture->writeEnd;
    startup->hStdError = capture->writeEnd;
    return capture;
}

void OutputLaunched(OutputCapture* capture, bool launched) {
    if (capture == nullptr) return;
    uint32_t error = os::GetLastError();
    CloseHandleLogged(capture->writeEnd);
    capture->writeEnd = nullptr;
    if (!launched) {
        // No read was ever begun: nothing else refers to it.
        CloseHandleLogged(capture->readEnd);
        os::EnterCriticalSection(&CaptureLock);
        capture->finished = true;
        capture->released = true;
        Settle(capture);
        os::LeaveCriticalSection(&CaptureLock);
    } else if (!Post(capture, BeginReading)) {
        // Unread, the pipe would hold the program up once full: closing it
        // makes the program's writes fail instead.
        NotCaptured(capture->slot, "PostQueuedCompletionStatus", os::GetLastError());
        CloseHandleLogged(capture->readEnd);
        os::EnterCriticalSection(&CaptureLock);
        capture->finished = true;
        os::SetEvent(capture->drained);
        os::LeaveCriticalSection(&CaptureLock);
    }
    os::SetLastError(error);
}

void EndOutput(OutputCapture* capture) {
    os::WaitForSingleObject(capture->drained, OutputDrainMilliseconds);
    os::EnterCriticalSection(&CaptureLock);
    bool open = !capture->finished;
    int slot = capture->slot;
    capture->released = true;
    // Counted before the lock is let go, so that the thread cannot free it
    // first.
    if (open) ++capture->posts;
    Settle(capture);
    os::LeaveCriticalSection(&CaptureLock);
    if (!open) return;
    // The thread reads on until the pipe ends, so that its holder is never
    // held up, and writes nothing more to a file that the slot's next
    // program may be writing.
    if (os::PostQueuedCompletionStatus(Port, DropTheRest, reinterpret_cast<uintptr_t>(capture), nullptr)) {
        WriteLogf("Output of process %d still open 1 s after its end; what comes later is dropped", slot);
        return;
    }
    uint32_t error = os::GetLastError();
    os::EnterCriticalSection(&CaptureLock);
    --capture->posts;
    os::LeaveCriticalSection(&CaptureLock);
    NotCaptured(slot, "PostQueuedCompletionStatus", error);
}

// For the native tests only, which declare it in their support header.
void EndOutputCapture() {
    if (Thread != nullptr) {
        os::PostQueuedCompletionStatus(Port, 0, 0, nullptr);
        os::WaitForSingleObject(Thread, os::INFINITE);
        CloseHandleLogged(Thread);
        Thread = nullptr;
    }
    Port = nullptr;
    for (OutputCapture* capture : Captures) delete capture;
    Captures.clear();
}
