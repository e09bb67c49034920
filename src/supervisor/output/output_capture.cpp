// The output capture's thread and records. A capture is shared by the slot
// that holds it and the capture thread: the slot makes it, begins it and
// lets go of it; the thread reads its pipe, writes its file, and sees its
// pipe end. It is freed by whichever comes last, once no packet naming it
// is left on the port. The fields each side alone touches need no lock; the
// rest are under CaptureLock, which is taken after a slot's lock and held
// through no wait.
//
// A direct capture has no pipe and no part for the thread: the program's
// standard handles are the file itself, and the record only keeps the file
// from being another slot's while the slot holds it.
#include "supervisor/output/output_capture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ascii_case.h"
#include "config/config.h"
#include "config/host_files.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "log/numbered_copies.h"
#include "paths/paths.h"
#include "config/slot_readiness.h"
#include "supervisor/output/output_match.h"
#include "status/status_forms.h"
#include "supervisor/output/output_lines.h"
#include "supervisor/output/output_rotation.h"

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
    bool stamped;        // "OutputTimestamps"
    bool direct;         // "OutputDirect": writeEnd is the file, there is no pipe
    os::Handle readEnd;
    os::Handle writeEnd;
    os::Handle drained;  // set once the pipe has ended and the file is closed
    // A slot with an account: its logon, as which every open of the file is
    // made; set before the first read, closed when the capture is freed.
    os::Handle token;
    char openedLast;  // the last byte of the file that the launch opened, as the account

    // The capture thread's alone.
    os::Overlapped overlapped;
    os::Handle file;
    uint64_t size;
    bool reported;  // a failure of its file was logged
    bool refusalNoted;  // a refused rotation was logged since the last that succeeded
    bool dropping;
    bool begun;       // the file was opened once, and the run set apart from the one before
    bool lineBegins;  // the next byte read begins a line (for its stamp)
    std::string held;     // the unterminated tail held back
    uint64_t heldSince;   // GetTickCount64 when its first byte came
    std::string stamping; // the read with its stamps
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
// The captures whose tail is held back: the capture thread's alone.
static std::vector<OutputCapture*> Holding;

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
    if (capture->token != nullptr) CloseHandleLogged(capture->token);
    if (capture->drained != nullptr) CloseHandleLogged(capture->drained);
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

// Back to the service's own account. Should that fail, the thread would do
// the service's work with the account's rights: tried again.
static void Revert() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (os::RevertToSelf()) return;
        uint32_t error = os::GetLastError();
        WriteLogf("RevertToSelf failed, error code = %d", static_cast<int>(error));
    }
}

// The calling thread acts as the capture's account, when it has one, so that
// the file system lets the program's output go only where the program itself
// could write. 0 when it cannot (the last error set), *call naming the call.
static int ActAsAccount(const OutputCapture* capture, const char** call) {
    if (capture->token == nullptr || os::ImpersonateLoggedOnUser(capture->token)) return 1;
    *call = "ImpersonateLoggedOnUser";
    return 0;
}

// Back from ActAsAccount, the last error kept.
static void ActAsService(const OutputCapture* capture) {
    if (capture->token == nullptr) return;
    uint32_t error = os::GetLastError();
    Revert();
    os::SetLastError(error);
}

// Opens the capture's file, as its account when it has one, learning its
// last byte into *last when last is given. Null on a failure, *call naming
// the failed call.
static os::Handle OpenCaptureFile(OutputCapture* capture, char* last, const char** call) {
    if (!ActAsAccount(capture, call)) return nullptr;
    *call = "OpenAppendFile";
    os::Handle file = os::OpenAppendFile(capture->path, &capture->size, last);
    ActAsService(capture);
    return file;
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

// Closed first: a file that is open cannot be renamed under Wine. A reader
// that holds the file or a copy (32 without delete sharing, 5 for the copy a
// move would replace) refuses it until it lets go: logged once until a
// rotation succeeds, and tried again at the next chunk, which finds the
// numbers this try freed and moves no copy further.
static bool Rotate(OutputCapture* capture) {
    CloseFile(capture);
    int firstMissing = FirstMissingCopy(capture->path, capture->keep);
    for (const RotationMove& move : RotationMoves(capture->path, capture->keep, firstMissing)) {
        bool deleting = move.to.empty();
        int done = deleting ? os::DeleteFileA(move.from.c_str())
                            : os::MoveFileExA(move.from.c_str(), move.to.c_str(), os::MOVEFILE_REPLACE_EXISTING);
        if (done) continue;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND) continue;
        if (!capture->refusalNoted)
            WriteLogf("Failed to rotate the output of process %d, %s failed for '%s', error code = %d", capture->slot,
                      deleting ? "DeleteFileA" : "MoveFileExA", move.from.c_str(), static_cast<int>(error));
        capture->refusalNoted = true;
        return false;
    }
    capture->refusalNoted = false;
    return true;
}

static bool WriteToFile(OutputCapture* capture, const char* data, size_t length) {
    uint32_t written = 0;
    if (os::WriteFile(capture->file, data, static_cast<uint32_t>(length), &written)) {
        capture->size += length;
        return true;
    }
    uint32_t error = os::GetLastError();
    CloseFile(capture);
    Report(capture, "WriteFile", error);
    return false;
}

// The first opening of a launch's file sets its run apart from the run
// before, which may have ended inside a line: CR LF, the one thing written
// that the program did not write. When those two bytes would take the file
// past its limit, a rotation does it instead.
static bool OpenFile(OutputCapture* capture) {
    char last = '\n';
    if (capture->file != nullptr) {
        last = capture->openedLast;  // opened at the launch, as the account
    } else {
        const char* call = nullptr;
        capture->file = OpenCaptureFile(capture, capture->begun ? nullptr : &last, &call);
        if (capture->file == nullptr) {
            Report(capture, call, os::GetLastError());
            return false;
        }
    }
    if (capture->begun) return true;
    capture->begun = true;
    if (capture->size == 0 || last == '\n') return true;
    if (capture->limit != 0 && capture->size + 2 > capture->limit) {
        if (Rotate(capture)) return OpenFile(capture);
        // Refused: the runs are set apart in the file past its limit.
        if (!OpenFile(capture)) return false;
    }
    return WriteToFile(capture, "\r\n", 2);
}

// What cannot be written is dropped: the pipe must be read on whatever the
// file does. A failed write leaves the file closed, so the next chunk opens
// it anew and learns its size as it is. A refused rotation loses nothing: the
// rest of the chunk goes to the file past its limit, as the log's entries do,
// and the next chunk tries the rotation again.
static void WriteOutput(OutputCapture* capture, const char* data, size_t length) {
    bool rotated = false;
    bool refused = false;
    while (length > 0) {
        if ((capture->file == nullptr || !capture->begun) && !OpenFile(capture)) return;
        // A fresh file that someone else filled at once is taken as empty, so
        // that the line goes somewhere rather than round the rotation again.
        OutputStep step = refused ? OutputStep{length, false}
                                  : NextOutputStep(rotated ? 0 : capture->size, capture->limit, data, length);
        if (step.write > 0) {
            if (!WriteToFile(capture, data, step.write)) return;
            data += step.write;
            length -= step.write;
        }
        rotated = step.rotate && step.write == 0;
        if (step.rotate && !Rotate(capture)) refused = true;
    }
}

// --- Held tails and stamps ---------------------------------------------------

static void Unhold(OutputCapture* capture) {
    capture->held.clear();
    std::erase(Holding, capture);
}

// The held tail goes to the file as it stands.
static void WriteHeld(OutputCapture* capture) {
    if (capture->held.empty()) return;
    std::string tail;
    tail.swap(capture->held);
    Unhold(capture);
    WriteOutput(capture, tail.data(), tail.size());
}

// The local time now, as the status shows times, with milliseconds; the one
// before when it cannot be told.
static const std::string& Stamp() {
    static std::string last = IsoLocalTimeMilliseconds(os::SystemTime{}, 0);
    os::SystemTime local{};
    int offset = 0;
    if (os::LocalTimeOf(os::GetSystemTimeAsFileTime(), &local, &offset)) last = IsoLocalTimeMilliseconds(local, offset);
    return last;
}

// A read's bytes: stamped, after what was held back, and written up to the
// last line end; the tail after it is held back.
static void TakeOutput(OutputCapture* capture, const char* data, size_t length) {
    if (capture->stamped) {
        capture->stamping.clear();
        StampLines(data, length, Stamp(), &capture->lineBegins, &capture->stamping);
        data = capture->stamping.data();
        length = capture->stamping.size();
    }
    bool holding = !capture->held.empty();
    if (holding) {
        capture->held.append(data, length);
        data = capture->held.data();
        length = capture->held.size();
    }
    size_t now = OutputToWrite(data, length, false);
    if (holding && now == 0) return;  // the same line, held since its first byte
    if (now == length) {
        if (holding) {
            WriteHeld(capture);
        } else {
            WriteOutput(capture, data, length);
        }
        return;
    }
    if (holding) {
        WriteOutput(capture, data, now);
        capture->held.erase(0, now);
    } else {
        WriteOutput(capture, data, now);
        capture->held.assign(data + now, length - now);
        Holding.push_back(capture);
    }
    capture->heldSince = os::GetTickCount64();
}

// The tails held their time are written; returns the milliseconds until the
// next one is due, INFINITE when none is held.
static uint32_t WriteDueTails() {
    if (Holding.empty()) return os::INFINITE;
    uint64_t now = os::GetTickCount64();
    uint64_t next = UINT64_MAX;
    for (size_t i = 0; i < Holding.size();) {
        OutputCapture* capture = Holding[i];
        uint64_t due = capture->heldSince + HeldTailMilliseconds;
        if (due <= now) {
            WriteHeld(capture);  // takes it out of Holding
            continue;
        }
        if (due < next) next = due;
        ++i;
    }
    return next == UINT64_MAX ? os::INFINITE : static_cast<uint32_t>(next - now);
}

static void Finish(OutputCapture* capture) {
    // The run is over: what it left unterminated is its last line.
    if (!capture->dropping) WriteHeld(capture);
    Unhold(capture);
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
        if (!capture->dropping) WriteHeld(capture);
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
        int ok = os::GetQueuedCompletionStatus(Port, &bytes, &key, &overlapped, WriteDueTails());
        if (!ok && overlapped == nullptr) {
            uint32_t error = os::GetLastError();
            if (error == os::WAIT_TIMEOUT) continue;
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
            if (!capture->dropping) TakeOutput(capture, capture->buffer, bytes);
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

// The caller holds CaptureLock.
static OutputCapture* MakeCapture(int slot, const OutputSettings& settings, Failure* failure) {
    os::Handle readEnd = nullptr, writeEnd = nullptr;
    if (!os::CreateOutputPipe(&readEnd, &writeEnd)) {
        *failure = Failure{"CreateOutputPipe", os::GetLastError()};
        return nullptr;
    }
    OutputCapture* capture = NewCapture(slot, settings);
    os::Handle drained = os::CreateEventA(1, 0);
    if (drained == nullptr || os::CreateIoCompletionPort(readEnd, Port, reinterpret_cast<uintptr_t>(capture)) == nullptr) {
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
    Captures.push_back(capture);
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
    os::EnterCriticalSection(&CaptureLock);
    capture->finished = true;
    capture->released = true;
    Settle(capture);
    os::LeaveCriticalSection(&CaptureLock);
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

    os::EnterCriticalSection(&CaptureLock);
    int writer = SlotWriting(path);
    Failure failure{nullptr, 0};
    OutputCapture* capture = nullptr;
    if (writer < 0 && settings.direct) {
        capture = NewCapture(slot, settings);
        Captures.push_back(capture);
    } else if (writer < 0 && StartCapture(&failure)) {
        capture = MakeCapture(slot, settings, &failure);
    }
    os::LeaveCriticalSection(&CaptureLock);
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
        os::EnterCriticalSection(&CaptureLock);
        capture->finished = true;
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
    if (capture->direct) {
        Forget(capture);
        return;
    }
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
    Holding.clear();
}
