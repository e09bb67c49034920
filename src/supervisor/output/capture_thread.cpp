// The capture thread: the packets of the port are reads done, pipes ended,
// and the slot side's commands; between them, the held tails come due.
#include "supervisor/output/capture_thread.h"

#include "log/log.h"
#include "log/logged_close.h"
#include "supervisor/output/capture_file.h"
#include "supervisor/output/held_tails.h"
#include "supervisor/output/output_match.h"

static os::Handle Port;
static os::Handle Thread;

// Runs on the capture thread once a read fails or the pipe ends, and no read is begun after it.
// The file is closed before drained is set, so a waiter in EndOutput finds the output written.
static void Finish(OutputCapture* capture) {
    // The run is over: what it left unterminated is its last line.
    if (!capture->dropping) WriteHeld(capture);
    // Also done while dropping, so that Holding keeps no pointer to a record that Settle may free.
    Unhold(capture);
    CloseFile(capture);
    CloseHandleLogged(capture->readEnd);
    LockCaptures();
    capture->finished = true;
    os::SetEvent(capture->drained);
    Settle(capture);
    UnlockCaptures();
}

// The completion comes to the port whether the read is done at once or not.
static void Read(OutputCapture* capture) {
    // The record holds the overlapped block and the buffer, so it must outlive the read; only one
    // read is under way at a time.
    capture->overlapped = os::Overlapped{};
    if (os::ReadFile(capture->readEnd, capture->buffer, sizeof capture->buffer, &capture->overlapped)) return;
    if (os::GetLastError() == os::ERROR_IO_PENDING) return;
    // A read that fails at once queues no packet, so the capture is ended here.
    Finish(capture);
}

static void Carry(OutputCapture* capture, Command command) {
    if (command == BeginReading) {
        Read(capture);
    } else {
        if (!capture->dropping) WriteHeld(capture);
        // The read under way is left alone: the loop goes on emptying the pipe and only skips
        // TakeOutput.
        capture->dropping = true;
        CloseFile(capture);
    }
    LockCaptures();
    // Takes back the count made before the post, which kept the record alive while the command was
    // queued.
    --capture->posts;
    Settle(capture);
    UnlockCaptures();
}

static void OutputCaptureThread(void*) {
    for (;;) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        os::Overlapped* overlapped = nullptr;
        // Due tails are written first, and the wait lasts only until the next is due.
        int ok = os::GetQueuedCompletionStatus(Port, &bytes, &key, &overlapped, WriteDueTails());
        if (!ok && overlapped == nullptr) {
            uint32_t error = os::GetLastError();
            if (error == os::WAIT_TIMEOUT) continue;
            WriteLogf("GetQueuedCompletionStatus failed, error code = %d", static_cast<int>(error));
            return;
        }
        // EndCaptureThread posts key 0, which no capture's address can be.
        if (key == 0) return;
        auto* capture = reinterpret_cast<OutputCapture*>(key);
        // A posted command has no overlapped block and travels in the byte count.
        if (overlapped == nullptr) {
            Carry(capture, static_cast<Command>(bytes));
        } else if (!ok) {
            // 109 once every writer is gone, 995 for a read that was cancelled.
            Finish(capture);
        } else {
            // Matching sees the raw bytes, before any stamps, and goes on while output is dropped.
            if (!capture->readyText.empty() && !capture->readySeen.load() &&
                OutputLineHolds(capture->readyText, &capture->readyCarry, capture->buffer, bytes))
                capture->readySeen.store(true);
            if (!capture->aliveText.empty() &&
                OutputLineHolds(capture->aliveText, &capture->aliveCarry, capture->buffer, bytes))
                capture->aliveLines.fetch_add(1);
            if (!capture->dropping) TakeOutput(capture, capture->buffer, bytes);
            Read(capture);
        }
    }
}

bool StartCapture(Failure* failure) {
    if (Thread != nullptr) return true;
    // The port outlives a failed CreateThread, so the next call only retries the thread.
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

os::Handle JoinCapturePort(os::Handle readEnd, OutputCapture* capture) {
    return os::CreateIoCompletionPort(readEnd, Port, reinterpret_cast<uintptr_t>(capture));
}

int PostToCaptureThread(OutputCapture* capture, Command command) {
    return os::PostQueuedCompletionStatus(Port, command, reinterpret_cast<uintptr_t>(capture), nullptr);
}

void EndCaptureThread() {
    if (Thread != nullptr) {
        os::PostQueuedCompletionStatus(Port, 0, 0, nullptr);
        // The thread must be gone before the held tails, which it uses without a lock, are
        // forgotten.
        os::WaitForSingleObject(Thread, os::INFINITE);
        CloseHandleLogged(Thread);
        Thread = nullptr;
    }
    Port = nullptr;
    ForgetHeldTails();
}
