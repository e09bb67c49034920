// The double's state, shared by its files. Everything in State is guarded by
// State::mutex; helpers named here expect the caller to hold it.
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/double/fake.h"

namespace fake::detail {

// Thread: a launched program's primary thread; OwnThread: a thread of the
// core's own, made by CreateThread.
enum class HandleKind {
    Process, Thread, Token, Desktop, Status, Manager, Service, Event, OwnThread, StandardInput,
    Mutex, AttributeList, Descriptor, Job, PipeRead, PipeWrite, Port, File, Wait
};

// What a completion port delivers: a finished read (error 0 or its error) or
// a posted packet.
struct Packet {
    uint32_t bytes;
    uintptr_t key;
    os::Overlapped* overlapped;
    uint32_t error;
};

struct HandleInfo {
    HandleKind kind;
    std::string label;  // as it appears in the call record
    bool open;
    uint32_t pid;         // Process, Thread
    std::string service;  // Service: the database key; Mutex: its name; Descriptor: its text
    bool manualReset;     // Event
    bool signalled;       // Event; OwnThread once its routine returned
    int owned = 0;        // Mutex: waits that took it, less releases
    std::vector<os::Handle> inherited;  // AttributeList: the handle list
    int pipe = 0;                       // PipeRead, PipeWrite: the pipe's number
    os::Handle port = nullptr;          // PipeRead: the port it is associated with, and its key
    uintptr_t key = 0;
    std::deque<Packet> packets;         // Port: what waits to be taken
    std::string path;                   // File: the store's name of what it is open to
    bool inheritable = false;           // File: opened to be handed to a launch
    uint32_t fileType = 1;              // File: FILE_TYPE_DISK, _CHAR (a device) or _PIPE
    std::string finalPath;              // File: what GetFinalPathNameByHandleA answers
};

// An output pipe: what its writers wrote that no read took yet, how many
// hold its write end (the service's handle, the programs given it), and the
// read under way, if any.
struct Pipe {
    std::string unread;
    int writers = 0;
    bool readEndOpen = true;
    os::Handle readEnd = nullptr;
    bool reading = false;
    char* buffer = nullptr;
    uint32_t size = 0;
    os::Overlapped* overlapped = nullptr;
};

struct NamedMutex {
    bool heldElsewhere = false;  // by another process: a wait times out
    bool abandoned = false;      // its owner ended holding it: the next wait says so
};

struct Failure {
    std::string name;
    uint64_t first;  // counts of the named call, 1-based since Reset
    uint64_t last;
    uint32_t error;
};

// A registered wait: its thread blocks until the process ends or the wait is
// unregistered, and calls back in the first case (waits.cpp).
struct RegisteredWait {
    uint32_t pid = 0;
    os::Handle process = nullptr;
    os::WaitCallback callback = nullptr;
    void* context = nullptr;
    bool unregistered = false;
    bool finished = false;  // its thread has called back or given up
    bool callingBack = false;
    std::thread::id callbackThread;
};

struct ServiceEntry {
    ServiceRecord record;
    ServiceSetup setup;
    int pendingPolls;
};

// Memory that CryptProtectData or CryptUnprotectData handed out.
struct BlobInfo {
    int number;
    std::vector<unsigned char> bytes;
    bool clear;  // the unprotected data: to be wiped before it is freed
    bool wiped;
};
constexpr const char* DefaultServiceSearchFolders =
    "C:\\Windows\\system32;C:\\Windows\\system32;C:\\Windows\\System;C:\\Windows;"
    "C:\\Windows\\system32;C:\\Windows";

// Case-insensitive keys for INI sections, keys and service names.
std::string Folded(std::string text);

// What a process's console calls act on: the console it is attached to (a
// pid, 0 for none), its control routine and the ignore flag of the null
// routine.
struct ConsoleState {
    uint32_t attached = 0;
    os::ConsoleCtrlRoutine routine = nullptr;
    bool ignoresCtrlC = false;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;  // parked threads, launches, registration, ServiceMain's end

    std::vector<std::string> calls;
    std::map<std::string, uint64_t> callCounts;
    std::vector<Failure> failures;
    std::vector<std::string> faults;

    std::map<os::Handle, HandleInfo> handles;
    uintptr_t lastHandle = 0;
    std::vector<std::string> handleEvents;

    uint64_t clock = 0;
    // Virtual time among the threads the double runs (waits.cpp): how many of
    // them are not blocked in the double, and the deadlines of those that are.
    int runners = 0;
    std::multiset<uint64_t> deadlines;
    std::vector<const std::function<bool()>*> blockedReady;
    // fake::AtClock's actions, by the clock they are due at.
    std::multimap<uint64_t, std::function<void()>> timedActions;
    bool clockHeld = false;  // fake::HoldClock
    std::vector<uint32_t> eventWaits;
    int lastEvent = 0;
    std::vector<uint32_t> sleeps;
    std::function<void(uint32_t)> sleepHook;
    int parked = 0;

    std::string modulePath;
    os::SystemTime localTime{};
    bool tickLocalTime = false;
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> ini;
    // What GetPrivateProfileSectionA answers: file, folded section, lines.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> iniLines;
    std::vector<std::string> ownEnvironment;
    std::map<std::string, std::string> files;
    // Other names of files and folders (fake::LinkName), by folded name.
    std::map<std::string, std::pair<std::string, fake::LinkKind>> links;
    // The index of each file or folder on its volume, by folded store name,
    // given at its first look and kept for as long as it is there.
    std::map<std::string, uint32_t> fileIndexes;
    uint32_t lastFileIndex = 0;
    // The clock when SetFile last wrote a file, by its name in files; a
    // file written by anything else reads as written at 0.
    std::map<std::string, uint64_t> writtenAt;
    // The TCP ports that listen: (ipv6, port).
    std::set<std::pair<bool, uint16_t>> listening;
    std::vector<std::string> missingDirectories;
    // The account each impersonating thread acts as, and the files each
    // account may not write ("" the service's own).
    std::map<std::thread::id, std::string> impersonating;
    std::set<std::pair<std::string, std::string>> deniedWrites;
    std::map<std::string, fake::Security> security;  // by folded path
    std::vector<std::string> heldFiles;  // open in another process, see fake::HoldFile
    std::string standardOutput;
    std::string standardError;
    os::Handle standardInput = nullptr;
    std::string input;
    size_t inputRead = 0;
    bool inputConsole = false;
    uint32_t consoleMode = 0;
    uint32_t outputColumns = 0;  // 0: standard output is not a console
    std::map<const void*, BlobInfo> blobs;
    int lastBlob = 0;
    // The password that LogonUserA was given, until it is wiped.
    const char* unwipedPassword = nullptr;
    size_t unwipedLength = 0;
    std::thread::id unwipedBy;  // the thread that made the logon
    // The environment block a launch was given, until it is wiped.
    const char* unwipedEnvironment = nullptr;
    size_t unwipedEnvironmentLength = 0;
    std::thread::id unwipedEnvironmentBy;
    std::vector<std::string> folders;  // folded
    std::map<std::string, uint32_t> driveTypes;  // folded roots
    std::string currentFolder;
    std::string serviceSearchFolders;
    std::map<std::string, NamedMutex> mutexes;
    std::string desktopName;
    os::Handle desktop = nullptr;

    std::map<int, Pipe> pipes;
    int lastPipe = 0;
    std::map<os::Handle, std::shared_ptr<RegisteredWait>> waits;

    // The requests of a stop (stop_requests.cpp): the core's console, that of
    // the run of its own executable under way (fake::RunOwnExecutable), the
    // test's hook.
    ConsoleState console;
    ConsoleState ownRunConsole;
    bool ownRunUnderWay = false;
    int lockWaiters = 0;  // threads in EnterCriticalSection, for fake::LockWaiters
    std::function<void()> ctrlHook;
    fake::OwnExecutable ownExecutable;

    std::vector<Process> processes;
    Process ownProcess{};  // created at clock 0, running
    int utcOffsetMinutes = 0;
    uint32_t lastPid = 1000;
    int launches = 0;
    std::vector<Logon> logons;
    std::map<os::Handle, uint32_t> jobLimits;  // every job made, open or closed
    std::map<os::Handle, uint32_t> jobMemoryLimits;  // with JOB_OBJECT_LIMIT_JOB_MEMORY set
    struct JobPort {
        os::Handle port;
        uintptr_t key;
    };
    std::map<os::Handle, JobPort> jobPorts;
    uint32_t systemAffinity = 0xF;  // the machine's processors (fake::SetProcessors)
    int lastJob = 0;
    // What each process uses (fake::SetFigures), by pid; none: nothing.
    struct Figures {
        uint64_t pagefileUsage;
        uint64_t workingSetSize;
        uint64_t cpuTime;  // 100 ns
        bool capped;
    };
    std::map<uint32_t, Figures> figures;

    bool runThreads = false;
    int threadsStarted = 0;
    // Threads started for the core that have not returned, parked ones aside;
    // kept across Reset, since a thread may outlive the test that made it.
    int coreThreadsRunning = 0;

    // The console run's handler, the events scripted for it, and the thread
    // that delivers them.
    os::ConsoleCtrlRoutine consoleRunRoutine = nullptr;
    ConsoleEvents consoleEvents;
    std::thread consoleSender;
    bool consoleCallerTracked = false;

    bool connected = false;
    Dispatcher dispatcher;
    os::HandlerRoutine handler = nullptr;
    os::Handle statusHandle = nullptr;
    bool serviceMainDone = false;
    bool stoppedReported = false;
    bool stopPendingReported = false;
    std::vector<StatusReport> statusReports;

    std::map<std::string, ServiceEntry> services;
};

State& TheState();
// The INI text that answers what the profile store holds for file: each
// section's keys as fake::SetIni set them (quoted where blanks or quotes
// would be lost), then its lines as fake::SetIniSection gave them. False when
// the store holds nothing for file.
bool IniTextOf(const State& s, const std::string& file, std::string* text);
void ResetLocked(State& s);

// Called right after the call's line is recorded: counts the call and tells
// whether a script makes it fail, failing it then as FailWith does.
bool ScriptedToFail(State& s, const char* name);
// Sets the last error and marks the call's line " => error N".
void FailWith(State& s, uint32_t error);
void SetLastError(uint32_t error);
uint32_t LastErrorOfThisThread();
void Succeeded();  // last error set to JunkLastError

void Record(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AddFault(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string Text(const char* text);  // "(null)" for a null pointer

os::Handle OpenHandle(State& s, HandleKind kind, const std::string& label, uint32_t pid = 0,
                      const std::string& service = "");
// The open handle's record when it is one of kind; otherwise records a fault
// naming call and returns null.
HandleInfo* UseHandle(State& s, os::Handle handle, HandleKind kind, const char* call);
// Records call and closes a handle of one of kinds; a fault when it is not
// open as one of them.
int CloseKnownHandle(State& s, os::Handle handle, std::initializer_list<HandleKind> kinds,
                     const char* call);

// Launched programs, and the process of the core itself (OwnProcessId).
Process* ProcessWithPid(State& s, uint32_t pid);
// FILETIME of a moment of the clock: 0 is 31 December 2011, 16:00 UTC.
constexpr uint64_t FileTimeAtReset = 129698208000000000ull;
inline uint64_t FileTimeOf(uint64_t clock) { return FileTimeAtReset + clock * 10000; }
// Ends a program now, with the clock's time as its end.
void EndLocked(State& s, Process& process, uint32_t exitCode);
// The job's handle was closed: with kill on close, its processes end.
void JobClosed(State& s, os::Handle job);
// The console state of the calling process: the core's, or, on the thread
// that carries out a run of the core's own executable, that run's.
ConsoleState& CallerConsole(State& s);
// Whether this thread carries out such a run now (process.cpp).
bool InOwnExecutableRun();

// --- Virtual time (waits.cpp) ------------------------------------------------
// A thread the double started (ServiceMain's, CreateThread's, _beginthread's)
// or one inside StartServiceCtrlDispatcherA is tracked: when every tracked
// thread is blocked in the double, the clock moves on to the earliest
// deadline among them. Any other thread (a test's own) sees its timed waits
// pass at once, as Sleep does.
constexpr uint64_t Never = UINT64_MAX;
bool ThisThreadIsTracked();
void SetThisThreadTracked(bool tracked);
// With the lock held: a thread for the core begins / this one of them ends.
void CoreThreadBegins(State& s);
void CoreThreadEnds(State& s);
void MarkCoreThread();  // the calling thread is one that CoreThreadBegins counted
// With the lock held: one more tracked thread runs / one fewer does.
void RunnerUp(State& s);
void RunnerDown(State& s);
// Blocks until ready() holds or the clock reaches deadline (Never: no
// deadline); true when ready() held. Untracked threads do not block on a
// deadline: the clock moves to it at once (while it is held, once the tracked
// threads have settled: AwaitSettled).
bool BlockUntil(State& s, std::unique_lock<std::mutex>& lock, uint64_t deadline,
                const std::function<bool()>& ready);
// On an untracked thread while the clock is held, before it moves the clock:
// waits in real time until ready() holds or every tracked thread is blocked
// with nothing due at the clock's time (a fault after 20 s).
void AwaitSettled(State& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
// The clock moved: wakes whoever waits for a deadline.
void ClockMoved(State& s);
// WaitForSingleObject of a process handle (process.cpp).
uint32_t WaitForProcess(State& s, std::unique_lock<std::mutex>& lock, HandleInfo& info,
                        uint32_t milliseconds);

// Output pipes (output.cpp). A launch with STARTF_USESTDHANDLES: checks that
// the program inherits its standard handles and makes it a writer of the
// pipe; 0 (a fault recorded) when it cannot.
int GiveOutputLocked(State& s, Process& process, const char* call);
// A writer let go of the pipe: a program ended, or a write end was closed.
void OutputWriterGone(State& s, int pipe);
// A pipe end was closed by CloseHandle.
void PipeEndClosed(State& s, const HandleInfo& info);
// Whether an output file (OpenAppendFile) at path is open.
bool FileIsOpen(State& s, const std::string& path);
// What a path names as the file system resolves it (file_queries.cpp): the
// store's name of the file (or folder, or device), what the final path of a
// handle opened by it reads, and its type: a device or a pipe is no file of
// the store.
struct ResolvedPath {
    std::string key;
    std::string finalPath;
    uint32_t type;
};
ResolvedPath ResolvePath(State& s, const std::string& path);
// Whether a folder is there: added, or holding a stored file.
bool FolderExists(State& s, const std::string& folder);
// Whether fake::HoldFile holds path.
bool HeldElsewhere(State& s, const std::string& path);
// Whether path lies in a folder that SetDirectoryMissing took away.
bool InMissingDirectory(State& s, const std::string& path);

// WaitForSingleObject of a named mutex's handle (sync.cpp).
uint32_t WaitForMutex(State& s, std::unique_lock<std::mutex>& lock, HandleInfo& info,
                      uint32_t milliseconds);

}  // namespace fake::detail
