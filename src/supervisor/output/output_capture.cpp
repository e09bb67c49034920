// The slot's side of a capture: its settings read, its record made before
// the launch, begun after it, and let go of when the slot is emptied. The
// record (capture_record.h) is shared with the capture thread
// (capture_thread.cpp), which writes the file (capture_file.cpp, with
// held_tails.cpp), opened as the slot's account (capture_account.cpp).
#include "supervisor/output/output_capture.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/host_files.h"
#include "config/slot_readiness.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "paths/paths.h"
#include "supervisor/output/capture_account.h"
#include "supervisor/output/capture_record.h"
#include "supervisor/output/capture_thread.h"
#include "supervisor/output/output_rotation.h"

bool OutputShowedReady(const OutputCapture* capture) { return capture->readySeen.load(); }

os::Handle OutputWriteEnd(const OutputCapture* capture) { return capture->writeEnd; }

static bool Post(OutputCapture* capture, Command command) {
    LockCaptures();
    ++capture->posts;
    UnlockCaptures();
    if (PostToCaptureThread(capture, command)) return true;
    uint32_t error = os::GetLastError();
    LockCaptures();
    --capture->posts;
    UnlockCaptures();
    os::SetLastError(error);
    return false;
}

static void NotCaptured(int slot, const char* call, uint32_t error) {
    WriteLogf("Output of process %d not captured, %s failed, error code = %d", slot, call, static_cast<int>(error));
}

// What a slot's section asks of its capture.
struct OutputSettings {
    char path[TextRoom];
    uint64_t limit;
    int keep;
    bool stamped;
    bool direct;
};

static OutputCapture* NewCapture(int slot, const OutputSettings& settings) {
    auto* capture = new OutputCapture{};
    capture->slot = slot;
    std::snprintf(capture->path, sizeof capture->path, "%s", settings.path);
    capture->limit = settings.limit;
    capture->keep = settings.keep;
    capture->stamped = settings.stamped;
    capture->direct = settings.direct;
    capture->lineBegins = true;
    return capture;
}

// The caller holds the captures' lock.
static OutputCapture* MakeCapture(int slot, const OutputSettings& settings, Failure* failure) {
    os::Handle readEnd = nullptr, writeEnd = nullptr;
    if (!os::CreateOutputPipe(&readEnd, &writeEnd)) {
        *failure = Failure{"CreateOutputPipe", os::GetLastError()};
        return nullptr;
    }
    OutputCapture* capture = NewCapture(slot, settings);
    os::Handle drained = os::CreateEventA(1, 0);
    if (drained == nullptr || JoinCapturePort(readEnd, capture) == nullptr) {
        *failure = Failure{drained == nullptr ? "CreateEventA" : "CreateIoCompletionPort", os::GetLastError()};
        if (drained != nullptr) CloseHandleLogged(drained);
        CloseHandleLogged(writeEnd);
        CloseHandleLogged(readEnd);
        delete capture;
        return nullptr;
    }
    capture->readEnd = readEnd;
    capture->writeEnd = writeEnd;
    capture->drained = drained;
    AddCapture(capture);
    return capture;
}

// The file handed to the program, after the CR LF that sets this run apart
// from one that ended inside a line, both opens made as the capture's account
// when it has one. Null when the file cannot be opened or written, *call
// naming the failed call and the last error set: the program then runs
// without its output kept.
static os::Handle OpenDirectFile(OutputCapture* capture, const char** call) {
    char last = '\0';
    os::Handle file = OpenCaptureFile(capture, &last, call);
    if (file == nullptr) return nullptr;
    bool separated = true;
    if (capture->size > 0 && last != '\n') {
        uint32_t written = 0;
        separated = os::WriteFile(file, "\r\n", 2, &written) != 0;
        *call = "WriteFile";
    }
    uint32_t error = os::GetLastError();
    CloseHandleLogged(file);
    os::Handle inherited = nullptr;
    if (separated && ActAsAccount(capture, call)) {
        *call = "OpenInheritedAppendFile";
        inherited = os::OpenInheritedAppendFile(capture->path);
        ActAsService(capture);
    } else if (!separated) {
        os::SetLastError(error);
    }
    return inherited;
}

// The slot lets go of a capture that no thread refers to.
static void Forget(OutputCapture* capture) {
    LockCaptures();
    capture->finished = true;
    capture->released = true;
    Settle(capture);
    UnlockCaptures();
}

static void ReadOutputSettings(const char* section, const char* file, OutputSettings* settings) {
    std::snprintf(settings->path, sizeof settings->path, "%s", AbsolutePath(FolderOf(ModulePath), file).c_str());
    int32_t maxBytes = GetConfigInteger(section, "OutputMaxBytes");
    settings->limit = OutputLimit(maxBytes);
    settings->keep = OutputKeep(GetConfigInteger(section, "OutputKeep"));
    settings->stamped = GetConfigFlag(section, "OutputTimestamps");
    // "-t" says so of an "OutputDirect" that does not hold.
    settings->direct = OutputIsDirect(GetConfigFlag(section, "OutputDirect"), maxBytes, settings->stamped);
}

OutputCapture* PrepareOutput(int slot, const char* section, bool account, os::StartupInfo* startup) {
    char file[TextRoom];
    GetConfigText(section, "OutputFile", file);
    if (file[0] == '\0') return nullptr;
    std::string folder = FolderOf(ModulePath);
    std::string host = HostFileNamed(folder, file, HostFiles());
    if (!host.empty()) {
        WriteLogf("Output of process %d not captured: '%s' is the host's own file '%s'", slot,
                  AbsolutePath(folder, file).c_str(), host.c_str());
        return nullptr;
    }
    OutputSettings settings{};
    ReadOutputSettings(section, file, &settings);
    const char* path = settings.path;
    char readyWhen[TextRoom];
    GetConfigText(section, "ReadyWhen", readyWhen);
    ReadyRule rule = ParseReadyWhen(readyWhen);

    LockCaptures();
    int writer = SlotWriting(path);
    Failure failure{nullptr, 0};
    OutputCapture* capture = nullptr;
    if (writer < 0 && settings.direct) {
        capture = NewCapture(slot, settings);
        AddCapture(capture);
    } else if (writer < 0 && StartCapture(&failure)) {
        capture = MakeCapture(slot, settings, &failure);
    }
    UnlockCaptures();
    if (writer >= 0)
        WriteLogf("Output of process %d not captured: '%s' is already the output of process %d", slot, path, writer);
    else if (capture == nullptr)
        NotCaptured(slot, failure.call, failure.error);
    if (capture == nullptr) return nullptr;
    // An account's file is opened after its logon, as the account.
    if (capture->direct && !account) {
        const char* call = nullptr;
        capture->writeEnd = OpenDirectFile(capture, &call);
        if (capture->writeEnd == nullptr) {
            WriteLogf("Output of process %d not written to '%s', %s failed, error code = %d", slot, path, call,
                      static_cast<int>(os::GetLastError()));
            Forget(capture);
            return nullptr;
        }
    }
    // A direct capture passes no byte through the service: there is nothing
    // to match, and "-t" says so.
    if (!capture->direct && rule.kind == ReadyKind::Output) capture->readyText = rule.text;

    // One handle for both, so that what the program writes to either keeps
    // its order.
    startup->dwFlags |= os::STARTF_USESTDHANDLES;
    startup->hStdOutput = capture->writeEnd;
    startup->hStdError = capture->writeEnd;
    return capture;
}

int OpenOutputAs(OutputCapture* capture, os::Handle token, const char* userName, os::StartupInfo* startup) {
    capture->token = token;
    const char* call = nullptr;
    if (capture->direct) {
        capture->writeEnd = OpenDirectFile(capture, &call);
        if (capture->writeEnd != nullptr) {
            startup->dwFlags |= os::STARTF_USESTDHANDLES;
            startup->hStdOutput = capture->writeEnd;
            startup->hStdError = capture->writeEnd;
            return 1;
        }
    } else {
        char last = '\n';
        os::Handle file = OpenCaptureFile(capture, &last, &call);
        if (file != nullptr) {
            // The thread's from its first read on, which the post that begins
            // it comes before; it sets the run apart by the last byte.
            capture->file = file;
            capture->openedLast = last;
            return 1;
        }
    }
    uint32_t error = os::GetLastError();
    capture->token = nullptr;
    WriteLogf("Output of process %d not captured: '%s' cannot be opened as user '%s', %s failed, error code = %d",
              capture->slot, capture->path, userName, call, static_cast<int>(error));
    OutputLaunched(capture, false);
    startup->dwFlags &= ~os::STARTF_USESTDHANDLES;
    startup->hStdOutput = nullptr;
    startup->hStdError = nullptr;
    return 0;
}

void OutputLaunched(OutputCapture* capture, bool launched) {
    if (capture == nullptr) return;
    uint32_t error = os::GetLastError();
    if (capture->writeEnd != nullptr) CloseHandleLogged(capture->writeEnd);
    capture->writeEnd = nullptr;
    if (!launched) {
        // No read was ever begun: nothing else refers to it. An account's
        // file was opened at the launch.
        if (capture->file != nullptr) CloseHandleLogged(capture->file);
        if (capture->readEnd != nullptr) CloseHandleLogged(capture->readEnd);
        Forget(capture);
    } else if (capture->direct) {
        // The program holds the file; nothing is left to read.
        LockCaptures();
        capture->finished = true;
        UnlockCaptures();
    } else if (!Post(capture, BeginReading)) {
        // Unread, the pipe would hold the program up once full: closing it
        // makes the program's writes fail instead.
        NotCaptured(capture->slot, "PostQueuedCompletionStatus", os::GetLastError());
        CloseHandleLogged(capture->readEnd);
        LockCaptures();
        capture->finished = true;
        os::SetEvent(capture->drained);
        UnlockCaptures();
    }
    os::SetLastError(error);
}

void EndOutput(OutputCapture* capture) {
    if (capture->direct) {
        Forget(capture);
        return;
    }
    os::WaitForSingleObject(capture->drained, OutputDrainMilliseconds);
    LockCaptures();
    bool open = !capture->finished;
    int slot = capture->slot;
    capture->released = true;
    // Counted before the lock is let go, so that the thread cannot free it
    // first.
    if (open) ++capture->posts;
    Settle(capture);
    UnlockCaptures();
    if (!open) return;
    // The thread reads on until the pipe ends, so that its holder is never
    // held up, and writes nothing more to a file that the slot's next
    // program may be writing.
    if (PostToCaptureThread(capture, DropTheRest)) {
        WriteLogf("Output of process %d still open 1 s after its end; what comes later is dropped", slot);
        return;
    }
    uint32_t error = os::GetLastError();
    LockCaptures();
    --capture->posts;
    UnlockCaptures();
    NotCaptured(slot, "PostQueuedCompletionStatus", error);
}

// For the native tests only, which declare it in their support header.
void EndOutputCapture() {
    EndCaptureThread();
    FreeAllCaptures();
}
