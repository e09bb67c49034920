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

void CountOutputSigns(int slot, OutputCapture* capture, const char* text) {
    if (capture == nullptr || capture->direct) {
        WriteLogf("AliveWhen of process %d looks for its output, which is not captured through a pipe: none is seen",
                  slot);
        return;
    }
    capture->aliveText = text;
}

uint64_t OutputSignsSeen(const OutputCapture* capture) { return capture->aliveLines.load(); }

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

// The pipe of a capture not yet listed, which is listed then. The caller
// holds the captures' lock.
static bool MakePipe(OutputCapture* capture, Failure* failure) {
    os::Handle readEnd = nullptr, writeEnd = nullptr;
    if (!os::CreateOutputPipe(&readEnd, &writeEnd)) {
        *failure = Failure{"CreateOutputPipe", os::GetLastError()};
        return false;
    }
    os::Handle drained = os::CreateEventA(1, 0);
    if (drained == nullptr || JoinCapturePort(readEnd, capture) == nullptr) {
        *failure = Failure{drained == nullptr ? "CreateEventA" : "CreateIoCompletionPort", os::GetLastError()};
        if (drained != nullptr) CloseHandleLogged(drained);
        CloseHandleLogged(writeEnd);
        CloseHandleLogged(readEnd);
        return false;
    }
    capture->readEnd = readEnd;
    capture->writeEnd = writeEnd;
    capture->drained = drained;
    AddCapture(capture);
    return true;
}

// Taken as the slot's output unless another slot's program writes it: 1,
// or 0 logged.
static int Claim(OutputCapture* capture, const Judgement& judged) {
    LockCaptures();
    int writer = SlotWriting(capture, judged);
    if (writer < 0) capture->judged = judged;
    UnlockCaptures();
    if (writer < 0) return 1;
    WriteLogf("Output of process %d not captured: '%s' is already the output of process %d", capture->slot,
              capture->path, writer);
    return 0;
}

// A piped capture's file judged at the launch without being made or opened
// for writing, as "-t" judges it: 1 when it may be the slot's, 0 logged. Its
// opens by the capture thread are judged again on the file.
static int JudgeAtLaunch(OutputCapture* capture, const std::vector<HostFile>& hosts) {
    NamedJudgement named = JudgeNamedPath(capture->path, hosts);
    if (named.file.verdict != Verdict::Allowed) {
        LogRefusal(capture, named.file);
        return 0;
    }
    return Claim(capture, named.file);
}

// A direct capture's file opened and judged at the launch, kept open for the
// CR LF that sets the run apart: 1 when it is the capture's now, 0 (logged,
// the file closed) when it cannot be opened, is refused or another slot's
// program writes it.
static int OpenAtLaunch(OutputCapture* capture, const std::vector<HostFile>& hosts) {
    const char* call = nullptr;
    Judgement judged{};
    char last = '\n';
    os::Handle file = OpenCaptureFile(capture, false, &last, &call, &judged, hosts);
    if (file == nullptr && judged.verdict != Verdict::Allowed) {
        LogRefusal(capture, judged);
        return 0;
    }
    if (file == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("Output of process %d not written to '%s', %s failed, error code = %d", capture->slot,
                  capture->path, call, static_cast<int>(error));
        return 0;
    }
    if (!Claim(capture, judged)) {
        CloseHandleLogged(file);
        return 0;
    }
    capture->file = file;
    capture->openedLast = last;
    return 1;
}

// The file handed to the program, after the CR LF that sets this run apart
// from one that ended inside a line through the file the launch opened, which
// is closed then; both opens made as the capture's account when it has one.
// Null when the file cannot be opened or written (*call naming the failed
// call and the last error set) or is refused (*judged says why): the program
// then runs without its output kept.
static os::Handle OpenDirectFile(OutputCapture* capture, const char** call, Judgement* judged,
                                 const std::vector<HostFile>& hosts) {
    judged->verdict = Verdict::Allowed;
    bool separated = true;
    if (capture->size > 0 && capture->openedLast != '\n') {
        uint32_t written = 0;
        separated = os::WriteFile(capture->file, "\r\n", 2, &written) != 0;
        *call = "WriteFile";
    }
    uint32_t error = os::GetLastError();
    CloseHandleLogged(capture->file);
    capture->file = nullptr;
    if (!separated) {
        os::SetLastError(error);
        return nullptr;
    }
    return OpenCaptureFile(capture, true, nullptr, call, judged, hosts);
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

static void UseAsStandardHandles(os::Handle handle, os::StartupInfo* startup) {
    // One handle for both, so that what the program writes to either keeps
    // its order.
    startup->dwFlags |= os::STARTF_USESTDHANDLES;
    startup->hStdOutput = handle;
    startup->hStdError = handle;
}

OutputCapture* PrepareOutput(int slot, const char* section, bool account, os::StartupInfo* startup) {
    char file[TextRoom];
    GetConfigText(section, "OutputFile", file);
    if (file[0] == '\0') return nullptr;
    if (IsDriveRelative(file)) {
        WriteLogf("Output of process %d not captured: '%s' is relative to whatever folder its drive was last in", slot,
                  file);
        return nullptr;
    }
    OutputSettings settings{};
    ReadOutputSettings(section, file, &settings);
    char readyWhen[TextRoom];
    GetConfigText(section, "ReadyWhen", readyWhen);
    ReadyRule rule = ParseReadyWhen(readyWhen);

    OutputCapture* capture = NewCapture(slot, settings);
    // An account's file is opened after its logon, as the account; a piped
    // one is made at the program's first output. A direct one is opened twice
    // now, both judged against one look at the host's files.
    const std::vector<HostFile> hosts = account ? std::vector<HostFile>{} : HostFiles();
    if (!account && !(capture->direct ? OpenAtLaunch(capture, hosts) : JudgeAtLaunch(capture, hosts))) {
        delete capture;
        return nullptr;
    }
    Failure failure{nullptr, 0};
    bool made = false;
    LockCaptures();
    if (settings.direct) {
        AddCapture(capture);
        made = true;
    } else if (StartCapture(&failure)) {
        made = MakePipe(capture, &failure);
    }
    UnlockCaptures();
    if (!made) {
        NotCaptured(slot, failure.call, failure.error);
        if (capture->file != nullptr) CloseHandleLogged(capture->file);
        delete capture;
        return nullptr;
    }
    if (capture->direct && !account) {
        const char* call = nullptr;
        Judgement judged{};
        capture->writeEnd = OpenDirectFile(capture, &call, &judged, hosts);
        if (capture->writeEnd == nullptr) {
            uint32_t error = os::GetLastError();
            if (judged.verdict != Verdict::Allowed)
                LogRefusal(capture, judged);
            else
                WriteLogf("Output of process %d not written to '%s', %s failed, error code = %d", slot, capture->path,
                          call, static_cast<int>(error));
            Forget(capture);
            return nullptr;
        }
    }
    // A direct capture passes no byte through the service: there is nothing
    // to match, and "-t" says so.
    if (!capture->direct && rule.kind == ReadyKind::Output) capture->readyText = rule.text;
    UseAsStandardHandles(capture->writeEnd, startup);
    return capture;
}

int OpenOutputAs(OutputCapture* capture, os::Handle token, const char* userName, os::StartupInfo* startup) {
    capture->token = token;
    const char* call = nullptr;
    Judgement judged{};
    char last = '\n';
    const std::vector<HostFile> hosts = HostFiles();
    os::Handle file = OpenCaptureFile(capture, false, &last, &call, &judged, hosts);
    bool claimed = false;
    if (file != nullptr) {
        claimed = Claim(capture, judged);
        if (claimed) {
            // The thread's from its first read on, which the post that begins
            // it comes before; it sets the run apart by the last byte.
            capture->file = file;
            capture->openedLast = last;
            if (!capture->direct) return 1;
            capture->writeEnd = OpenDirectFile(capture, &call, &judged, hosts);
            if (capture->writeEnd != nullptr) {
                UseAsStandardHandles(capture->writeEnd, startup);
                return 1;
            }
        } else {
            CloseHandleLogged(file);
        }
    }
    uint32_t error = os::GetLastError();
    capture->token = nullptr;
    // A file that another slot's program writes was logged by Claim.
    if (judged.verdict != Verdict::Allowed)
        LogRefusal(capture, judged);
    else if (file == nullptr || claimed)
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
