// The double's output pipes, completion ports and output files. A pipe's
// writers are the service's write end and the programs launched with it as
// their standard handles; a program writes through fake::ProgramWrites and
// lets go of the pipe when it ends. Reads complete on the port the read end
// is associated with, as on Windows: at once when data waits, when data
// comes, or with 109 once the last writer is gone.
#include <algorithm>
#include <cstring>

#include "platform/double/double_state.h"

using namespace fake::detail;

namespace {

// Caller holds the lock. A packet for a port that is null, unknown or closed is dropped without a
// fault, so closing the port before the pipes does no harm here. The notify wakes the threads
// blocked on the state, and each checks its own condition again.
void Queue(State& s, os::Handle port, const Packet& packet) {
    auto found = s.handles.find(port);
    if (found == s.handles.end() || !found->second.open || found->second.kind != HandleKind::Port) return;
    found->second.packets.push_back(packet);
    s.changed.notify_all();
}

// Handle records outlive their closing, so the read end of a pipe made by CreateOutputPipe is
// still found after it was closed, with its port and key.
HandleInfo* ReadEndOf(State& s, const Pipe& pipe) {
    auto found = s.handles.find(pipe.readEnd);
    return found != s.handles.end() ? &found->second : nullptr;
}

// Hands what waits to the read under way, or tells it the writers are gone.
void Deliver(State& s, Pipe& pipe) {
    // With no read under way the bytes stay in unread, and the next ReadFile calls here itself to
    // fetch them.
    if (!pipe.reading) return;
    HandleInfo* readEnd = ReadEndOf(s, pipe);
    // Waiting bytes go before the end of the pipe: a reader first gets what the last writer left
    // behind, and a later read is the one told 109.
    if (!pipe.unread.empty()) {
        // A read takes at most its own size and leaves the rest: with size 4096 and 5000 bytes
        // unread, 4096 are delivered and 904 wait for the next read.
        uint32_t taken = static_cast<uint32_t>(std::min<size_t>(pipe.size, pipe.unread.size()));
        std::memcpy(pipe.buffer, pipe.unread.data(), taken);
        pipe.unread.erase(0, taken);
        // The buffer belongs to the caller again once the packet is queued. Were the flag left
        // set, the next ReadFile would be refused and later output would be copied into the old
        // buffer.
        pipe.reading = false;
        Queue(s, readEnd->port, Packet{taken, readEnd->key, pipe.overlapped, 0});
    } else if (pipe.writers == 0) {
        // The end of the pipe travels as a packet of zero bytes with an error.
        // GetQueuedCompletionStatus returns 0 for it but still hands out the key and the
        // overlapped pointer.
        pipe.reading = false;
        Queue(s, readEnd->port, Packet{0, readEnd->key, pipe.overlapped, os::ERROR_BROKEN_PIPE});
    }
}

}  // namespace

namespace fake::detail {

bool FileIsOpen(State& s, const std::string& path) {
    // Closed handles stay in the map, so the open flag has to be tested. The path is compared
    // exactly, and OpenOutputFile stores the resolved key there, not the path as it was given.
    for (const auto& [handle, info] : s.handles)
        if (info.open && info.kind == HandleKind::File && info.path == path) return true;
    return false;
}

// Checks both standard handles, then ties the process to whatever stands behind its standard
// output. Returns 0 after a fault and leaves the last error to Launch.
int GiveOutputLocked(State& s, fake::Process& process, const char* call) {
    const os::StartupInfo& startup = process.startup;
    for (os::Handle standard : {startup.hStdOutput, startup.hStdError}) {
        // A null standard handle is allowed: the program just has no such stream.
        if (standard == nullptr) continue;
        auto found = s.handles.find(standard);
        // A launch without an attribute list has no handle list, so a standard handle it names
        // counts as unlisted and the launch is refused.
        bool listed = process.handleList &&
                      std::find(process.handleList->begin(), process.handleList->end(), standard) !=
                          process.handleList->end();
        // A pipe's write end passes by its kind alone. A file passes only with the flag that
        // OpenInheritedFileAtEnd sets, so a handle from OpenAppendFile is refused.
        bool inheritable = found != s.handles.end() && found->second.open &&
                           (found->second.kind == HandleKind::PipeWrite ||
                            (found->second.kind == HandleKind::File && found->second.inheritable));
        if (!inheritable || !listed || process.inheritHandles == 0) {
            AddFault(s, "%s with a standard handle that the program does not inherit", call);
            return 0;
        }
    }
    // Standard error was checked above but is not followed further: standard output alone decides
    // where ProgramWrites puts the text. Without one the launch goes on, and ProgramWrites refuses
    // the program's text.
    auto output = s.handles.find(startup.hStdOutput);
    if (output == s.handles.end()) return 1;
    if (output->second.kind == HandleKind::File) {
        // A disk file is remembered by its path, so the program can go on writing after the
        // service closes its handle. A device needs no path, since what it is given is dropped.
        if (output->second.fileType == os::FILE_TYPE_DISK)
            process.outputFile = output->second.path;
        else
            process.outputDevice = true;
        return 1;
    }
    process.outputPipe = output->second.pipe;
    // The program counts as a writer of its own. CreateOutputPipe starts at 1, the launch makes it
    // 2, closing the service's write end leaves 1, and the program's end brings it to 0, when the
    // reader is told. Launch has no way to fail after this point, so a refused launch leaves no
    // writer behind.
    ++s.pipes[process.outputPipe].writers;
    return 1;
}

// Called for the service's write end and for a program that ended or let go. Deliver runs even
// when writers remain; it then finds nothing to report unless bytes are waiting for a read.
void OutputWriterGone(State& s, int number) {
    Pipe& pipe = s.pipes[number];
    if (pipe.writers > 0) --pipe.writers;
    Deliver(s, pipe);
}

// Runs after the handle was closed, on its surviving record, which still names the port and key
// the cancelled read must be reported with.
void PipeEndClosed(State& s, const HandleInfo& info) {
    Pipe& pipe = s.pipes[info.pipe];
    if (info.kind == HandleKind::PipeWrite) {
        OutputWriterGone(s, info.pipe);
        return;
    }
    // From here on ProgramWrites returns false for this pipe, as for a program writing to a pipe
    // that nobody reads.
    pipe.readEndOpen = false;
    // A read under way is cancelled, and says so on the port.
    if (pipe.reading) {
        pipe.reading = false;
        Queue(s, info.port, Packet{0, info.key, pipe.overlapped, os::ERROR_OPERATION_ABORTED});
    }
}

}  // namespace fake::detail

namespace os {

int CreateOutputPipe(Handle* readEnd, Handle* writeEnd) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "CreateOutputPipe");
    *readEnd = nullptr;
    *writeEnd = nullptr;
    if (ScriptedToFail(s, "CreateOutputPipe")) return 0;
    // Counting up before use keeps 0 out of the pipe numbers, because an outputPipe of 0 means
    // that a process has no pipe.
    int number = ++s.lastPipe;
    std::string name = "pipe " + std::to_string(number);
    *readEnd = OpenHandle(s, HandleKind::PipeRead, name + " read");
    *writeEnd = OpenHandle(s, HandleKind::PipeWrite, name + " write");
    // Both ends carry the same number, which is how ReadFile, PipeEndClosed and GiveOutputLocked
    // get from a handle to the shared pipe.
    s.handles[*readEnd].pipe = number;
    s.handles[*writeEnd].pipe = number;
    Pipe& pipe = s.pipes[number];
    // This one writer is the service's own write end. Until it is closed the reader gets no 109,
    // even when the programs have ended.
    pipe.writers = 1;
    pipe.readEnd = *readEnd;
    Succeeded();
    return 1;
}

// Does two jobs, as on Windows: without a file it makes a new port, with one it ties a pipe's read
// end to an existing port.
Handle CreateIoCompletionPort(Handle file, Handle existingPort, uintptr_t key) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (file == nullptr) {
        Record(s, "CreateIoCompletionPort new");
        if (ScriptedToFail(s, "CreateIoCompletionPort")) return nullptr;
        if (existingPort != nullptr) AddFault(s, "CreateIoCompletionPort of no file with a port");
        Handle port = OpenHandle(s, HandleKind::Port, "port");
        Succeeded();
        return port;
    }
    HandleInfo* pipe = UseHandle(s, file, HandleKind::PipeRead, "CreateIoCompletionPort");
    Record(s, "CreateIoCompletionPort %s", pipe ? pipe->label.c_str() : "unknown");
    if (ScriptedToFail(s, "CreateIoCompletionPort")) return nullptr;
    // The port is looked up only when the read end is good, so one bad call does not add a fault
    // for each of its handles.
    if (pipe == nullptr || UseHandle(s, existingPort, HandleKind::Port, "CreateIoCompletionPort") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (pipe->port != nullptr) AddFault(s, "CreateIoCompletionPort of %s a second time", pipe->label.c_str());
    pipe->port = existingPort;
    // The key comes back with each packet of this pipe, which lets one port serve several pipes.
    pipe->key = key;
    Succeeded();
    return existingPort;
}

int GetQueuedCompletionStatus(Handle port, uint32_t* bytes, uintptr_t* key, Overlapped** overlapped,
                              uint32_t milliseconds) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    Record(s, "GetQueuedCompletionStatus ms=%u", milliseconds);
    *bytes = 0;
    *key = 0;
    *overlapped = nullptr;
    if (ScriptedToFail(s, "GetQueuedCompletionStatus")) return 0;
    HandleInfo* info = UseHandle(s, port, HandleKind::Port, "GetQueuedCompletionStatus");
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // The record stays put while the lock is released: handles are never erased.
    uint64_t deadline = milliseconds == INFINITE ? Never : s.clock + milliseconds;
    // INFINITE is mapped to Never above, since adding it to the clock would give a deadline about
    // 49.7 days ahead. On a timeout the overlapped pointer stays null, which tells it from a read
    // that failed.
    if (!BlockUntil(s, lock, deadline, [info] { return !info->packets.empty(); })) {
        SetLastError(WAIT_TIMEOUT);
        return 0;
    }
    Packet packet = info->packets.front();
    info->packets.pop_front();
    *bytes = packet.bytes;
    *key = packet.key;
    *overlapped = packet.overlapped;
    // The packet is already off the queue and its key and overlapped pointer are handed out. A
    // return of 0 with a pointer that is not null therefore means that this read is over, with the
    // last error saying how.
    if (packet.error != 0) {
        SetLastError(packet.error);
        return 0;
    }
    Succeeded();
    return 1;
}

int PostQueuedCompletionStatus(Handle port, uint32_t bytes, uintptr_t key, Overlapped* overlapped) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "PostQueuedCompletionStatus bytes=%u", bytes);
    if (ScriptedToFail(s, "PostQueuedCompletionStatus")) return 0;
    // Queue would drop a packet for a bad port silently, so the handle is checked here to make the
    // call fail.
    if (UseHandle(s, port, HandleKind::Port, "PostQueuedCompletionStatus") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    Queue(s, port, Packet{bytes, key, overlapped, 0});
    Succeeded();
    return 1;
}

int ReadFile(Handle file, void* buffer, uint32_t size, Overlapped* overlapped) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HandleInfo* info = UseHandle(s, file, HandleKind::PipeRead, "ReadFile");
    Record(s, "ReadFile %s size=%u", info ? info->label.c_str() : "unknown", size);
    if (ScriptedToFail(s, "ReadFile")) return 0;
    if (info == nullptr || info->port == nullptr || overlapped == nullptr) {
        if (info != nullptr) AddFault(s, "ReadFile of %s without a port or an overlapped record", info->label.c_str());
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    Pipe& pipe = s.pipes[info->pipe];
    // A pipe has room for one buffer, size and overlapped pointer, so a second read would
    // overwrite the first, which then could never complete.
    if (pipe.reading) {
        AddFault(s, "ReadFile of %s while a read of it is under way", info->label.c_str());
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The end of the pipe is told by the call itself here and no packet is queued, so the caller
    // must not wait for a completion of this read.
    if (pipe.unread.empty() && pipe.writers == 0) {
        FailWith(s, ERROR_BROKEN_PIPE);
        return 0;
    }
    // The read is noted before Deliver is called, because Deliver does nothing unless a read is
    // under way.
    pipe.reading = true;
    pipe.buffer = static_cast<char*>(buffer);
    pipe.size = size;
    pipe.overlapped = overlapped;
    // Even when the call returns 1 the bytes are announced by a packet on the port, so the caller
    // must not also process them here.
    if (!pipe.unread.empty()) {
        Deliver(s, pipe);
        Succeeded();
        return 1;
    }
    // The usual outcome on an empty pipe, and not a failure. The buffer and the overlapped record
    // must stay valid until the packet comes, because a later ProgramWrites copies into that
    // buffer from its own thread.
    FailWith(s, ERROR_IO_PENDING);
    return 0;
}

// The account the calling thread acts as: "" for the service's own.
static std::string ActingUser(State& s) {
    // Impersonation belongs to a thread, not to the process: another thread opening the same path
    // at the same moment is judged by its own account.
    auto acting = s.impersonating.find(std::this_thread::get_id());
    return acting == s.impersonating.end() ? "" : acting->second;
}

// The file at path opened, made when missing: null when its folder is missing
// or the acting account may not write it. A device or a pipe is opened as
// itself, with no file of the store.
static Handle OpenOutputFile(State& s, const char* path, const std::string& user, const char* kind) {
    ResolvedPath resolved = ResolvePath(s, path);
    // A denial may be scripted under the path as the caller spells it or under the key it resolves
    // to, and either one is enough.
    if (s.deniedWrites.count({user, Folded(path)}) != 0 || s.deniedWrites.count({user, Folded(resolved.key)}) != 0) {
        FailWith(s, ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (resolved.type == FILE_TYPE_DISK && InMissingDirectory(s, resolved.key)) {
        FailWith(s, ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // Indexing makes an empty file when there is none and leaves existing content alone, so
    // opening never truncates.
    if (resolved.type == FILE_TYPE_DISK) s.files[resolved.key];
    Handle file = OpenHandle(s, HandleKind::File, std::string(kind) + path);
    HandleInfo& info = s.handles[file];
    info.path = resolved.key;
    info.fileType = resolved.type;
    info.finalPath = resolved.finalPath;
    return file;
}

// On failure the result is null and neither size nor lastByte is written.
Handle OpenAppendFile(const char* path, uint64_t* size, char* lastByte) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string user = ActingUser(s);
    Record(s, "OpenAppendFile %s%s%s", path, user.empty() ? "" : " as ", user.c_str());
    if (ScriptedToFail(s, "OpenAppendFile")) return nullptr;
    Handle file = OpenOutputFile(s, path, user, "file ");
    if (file == nullptr) return nullptr;
    // A device or a pipe has no content in the store and reports size 0. The conditional mixes a
    // string with a literal, so it yields a temporary copy, which the reference keeps alive.
    const std::string& content = s.handles[file].fileType == FILE_TYPE_DISK ? s.files[s.handles[file].path] : "";
    *size = content.size();
    // A file holding "ab" and a newline gives size 3 and the newline. An empty file gives a null
    // character, which size 0 tells from a real one.
    if (lastByte != nullptr) *lastByte = content.empty() ? '\0' : content.back();
    Succeeded();
    return file;
}

Handle OpenInheritedFileAtEnd(const char* path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string user = ActingUser(s);
    Record(s, "OpenInheritedFileAtEnd %s%s%s", path, user.empty() ? "" : " as ", user.c_str());
    if (ScriptedToFail(s, "OpenInheritedFileAtEnd")) return nullptr;
    Handle file = OpenOutputFile(s, path, user, "inherited file ");
    if (file == nullptr) return nullptr;
    // GiveOutputLocked refuses a file without this flag as a program's standard handle.
    s.handles[file].inheritable = true;
    Succeeded();
    return file;
}

int WriteFile(Handle file, const void* data, uint32_t length, uint32_t* written) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only file handles are accepted; text for a pipe comes in through ProgramWrites.
    HandleInfo* info = UseHandle(s, file, HandleKind::File, "WriteFile");
    Record(s, "WriteFile %s length=%u", info ? info->path.c_str() : "unknown", length);
    *written = 0;
    if (ScriptedToFail(s, "WriteFile")) return 0;
    if (info == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // A device or a pipe takes it away.
    if (info->fileType == FILE_TYPE_DISK) s.files[info->path].append(static_cast<const char*>(data), length);
    *written = length;
    Succeeded();
    return 1;
}

int DeleteFileA(const char* path) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "DeleteFileA %s", path);
    if (ScriptedToFail(s, "DeleteFileA")) return 0;
    if (HeldElsewhere(s, path)) {
        FailWith(s, ERROR_SHARING_VIOLATION);
        return 0;
    }
    // Erase gives the number of entries removed, so 0 means that no file is stored under this
    // path.
    if (s.files.erase(path) == 0) {
        FailWith(s, ERROR_FILE_NOT_FOUND);
        return 0;
    }
    Succeeded();
    return 1;
}

}  // namespace os

namespace fake {

// Returns whether the text was accepted, not whether anybody has read it.
bool ProgramWrites(uint32_t pid, const std::string& data) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    if (process == nullptr || (process->outputPipe == 0 && process->outputFile.empty() && !process->outputDevice))
        return false;
    // A program that ended or is being terminated can no longer write, unless HoldOutput keeps its
    // output open beyond its end.
    if (process->state != ProcessState::Running && !process->outputHeld) return false;
    if (process->outputDevice) return true;
    if (!process->outputFile.empty()) {
        s.files[process->outputFile] += data;
        return true;
    }
    Pipe& pipe = s.pipes[process->outputPipe];
    if (!pipe.readEndOpen) return false;
    pipe.unread += data;
    // A read already waiting completes now, on the test's thread; otherwise the text stays unread.
    Deliver(s, pipe);
    return true;
}

void HoldOutput(uint32_t pid, bool held) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    // Repeating the current value does nothing, so releasing twice in a row does not take the
    // writer off the pipe twice.
    if (process == nullptr || process->outputHeld == held) return;
    process->outputHeld = held;
    // Let go after the program's end: the last holder is gone now.
    if (!held && process->outputPipe != 0 && process->state == ProcessState::Ended)
        OutputWriterGone(s, process->outputPipe);
}

// Counts the bytes that no read has taken yet. An unknown pid and a program without a pipe both
// give 0.
size_t UnreadOutput(uint32_t pid) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Process* process = ProcessWithPid(s, pid);
    return process == nullptr || process->outputPipe == 0 ? 0 : s.pipes[process->outputPipe].unread.size();
}

}  // namespace fake
