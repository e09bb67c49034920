// Control of the test double that stands in for the operating system in the
// native tests. The double implements every function of platform/platform.h
// in memory: a file store, an INI store, a virtual clock, fake processes, a
// Service Control Manager with its service database. Tests script it through
// this header and inspect what the core did with it.
//
// Rules every test may rely on:
// - Every os:: call sets the calling thread's last error: a failed call to its
//   scripted error, a successful one to JunkLastError, so a late read of the
//   last error shows up as a wrong number in a message.
// - Every call but the locks, GetLastError, SetLastError, GetLocalTime,
//   GetTickCount64, GetSystemTimeAsFileTime, LocalTimeOf and GetCurrentThreadId
//   appends one readable line to the call record, its name first, then its
//   meaningful arguments.
// - Misuse that a real system would punish (closing a handle twice, using a
//   closed one, launching a program while the previous launch of the same
//   command line still runs, ...) is recorded as a fault; the fixtures expect
//   none.
// - One mutex guards the double; callbacks into the core (ServiceMain, the
//   control handler, thread routines, the sleep hook) run without it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fake {

constexpr uint32_t JunkLastError = 0xDEAD;

// Forgets everything: record, scripts, files, processes, services, clock.
// Threads parked by ParkThisThread stay parked.
void Reset();

// --- Call record ----------------------------------------------------------
// Every line in order; or only those whose first word is one of names.
std::vector<std::string> Calls();
std::vector<std::string> Calls(std::initializer_list<std::string_view> names);
int CallCount(std::string_view name);
void ClearCalls();

// --- Scripted failures ------------------------------------------------------
// Counting from now, the nth call of the named function fails with error,
// and so do the times - 1 calls after it. A failing call has no effect.
void Fail(const std::string& name, uint32_t error, int nth = 1, int times = 1);

// --- Handles and faults -----------------------------------------------------
// Open process, thread, token, manager, service, own-thread, mutex, attribute
// list and descriptor handles (desktop and status handles need no closing,
// and events, which the core keeps for a whole run, are not counted).
int OpenHandleCount();
std::vector<std::string> OpenHandles();
// "open <label>" and "close <label>" in order, for checking close order.
std::vector<std::string> HandleEvents();
std::vector<std::string> Faults();

// --- Virtual clock ------------------------------------------------------------
// Milliseconds since Reset: Sleep and a timed-out wait advance it. How the
// waits of several threads share it: see waits.cpp.
uint64_t Now();
std::vector<uint32_t> Sleeps();
// While held, the clock moves only when the test's own thread waits or
// sleeps, not when the double's threads are all blocked: a test can look at
// a state that a deadline would end. The test's wait or sleep moves it once
// the double's threads are all blocked with nothing due at the clock's time
// (a fault when they are not within 20 s of real time), so that a thread
// that read the clock for its timeout has begun its wait first. Reset
// releases it.
void HoldClock(bool hold);
// The timeouts of every wait for an event, in order (INFINITE as 0xFFFFFFFF).
std::vector<uint32_t> EventWaits();
// A timed wait of the test's own thread that moves the clock to at or past it
// first runs action, with the clock at at and without the double's lock, as
// if another thread did it then (an end, a file that appears, a stop); the
// wait returns early if that satisfies it. Cleared by Reset.
void AtClock(uint64_t at, std::function<void()> action);
// Called from Sleep after the clock moved, on the sleeping thread, without the
// double's lock. Cleared by Reset.
void OnSleep(std::function<void(uint32_t milliseconds)> hook);
// From a sleep hook: blocks the calling thread for ever (a thread that never
// returns, such as the exit monitor, is parked so).
[[noreturn]] void ParkThisThread();
// Waits in real time until every thread that CreateThread or _beginthread
// started has returned or is parked; false after the timeout.
bool WaitForCoreThreads(int timeoutMilliseconds = 20000);
// Waits in real time until count threads are parked since Reset.
bool WaitForParked(int count, int timeoutMilliseconds = 20000);

// --- Module, time, INI, files, console ---------------------------------------
void SetModulePath(const std::string& path);
// tick: every GetLocalTime advances the time by one second afterwards.
void SetLocalTime(const os::SystemTime& time, bool tick = false);
// Sections and keys match without regard to ASCII case, as the platform's do.
void SetIni(const std::string& file, const std::string& section, const std::string& key,
            const std::string& value);
void RemoveIni(const std::string& file, const std::string& section, const std::string& key);
// The lines GetPrivateProfileSectionA answers for a section, in order, as
// Wine gives them (trimmed, quotes kept, comments left out). Independent of
// SetIni: tests/native/ini_store.h sets both from one text. A section given
// no lines here answers the keys that SetIni set in it, one line each.
void SetIniSection(const std::string& file, const std::string& section, const std::vector<std::string>& lines);
// What GetOwnEnvironment answers; after Reset ComSpec, Path, SystemRoot and TEMP.
void SetOwnEnvironment(const std::vector<std::string>& variables);
std::string FileContent(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
std::vector<std::string> Files();
// Appends to files in dir (the part of a path before its last '\' or '/')
// fail with 3 while the directory is missing.
void SetDirectoryMissing(const std::string& dir, bool missing = true);
// What GetNamedSecurityInfoA gives for a path. Unscripted, an existing file or
// folder is owned by Administrators, which with SYSTEM may change it; Users
// may read it.
constexpr const char* SystemSid = "S-1-5-18";
constexpr const char* AdministratorsSid = "S-1-5-32-544";
struct Security {
    std::string owner;
    bool hasDacl = true;
    std::vector<os::AccessEntry> entries;
};
void SetSecurity(const std::string& path, const Security& security);
// OpenAppendFile of path fails with 5 for a thread impersonating user ("" for
// the service's own account).
void DenyWriting(const std::string& user, const std::string& path);
std::string StandardOutput();
// Files are those appended to and those set here; folders only those added.
// Both match without regard to ASCII case. Every drive is fixed (3) unless
// set otherwise.
void SetFile(const std::string& path, const std::string& content);
// Other names the file system gives a file or folder. A short (8.3) name, and
// a view of a folder from another drive (Wine's Z:), stand for the target in
// every path through them, and so does a symbolic link (or a junction); a
// handle opened by any of them has the target's final path. A hard link is a
// second name of the same file: the same content, volume and index, but the
// final path keeps the link's name (as Wine and Windows answer). Beside the
// names set here, a path of a file (for the opens of output and metrics
// files, the appends, and the identity calls) is read as Windows reads it:
// "\\?\" before it taken as it stands, "\\.\" before it or none read with '/'
// as '\', "." and "..", doubled separators and the dots and blanks at the end
// of a name folded, "::$DATA" after it the file's own data, in any case; a
// name "NUL", "CON", "CONOUT$", "COM1", "LPT1" (in any folder, with any
// extension) a device, "\\.\pipe\..." a pipe. A file's volume serial number is
// its drive's; its index is given at its first look.
enum class LinkKind { ShortName, Symbolic, Hard };
void LinkName(const std::string& name, const std::string& target, LinkKind kind);
// The file's index from now on, as if the platform had given it that one: two
// files of one index on two drives are two files all the same.
void SetFileIndex(const std::string& path, uint32_t index);
void AddFolder(const std::string& path);
void SetDriveType(const std::string& rootPath, uint32_t type);
// A socket listens on the TCP port (of IPv6 when ipv6), or no longer does:
// what GetExtendedTcpTable lists. None after Reset.
void SetListening(uint16_t port, bool ipv6 = false, bool listening = true);
// The folder GetFullPathNameA resolves a relative path from; C:\Users\op
// after Reset.
void SetCurrentFolder(const std::string& folder);
// What GetServiceSearchFolders (and, in the service, GetOwnSearchFolders) answers; after Reset the service's working
// folder, the system folders and a PATH of C:\Windows\system32;C:\Windows.
void SetServiceSearchFolders(const std::string& folders);

// --- Named mutexes -------------------------------------------------------------
// As held by another process: a wait for it times out, advancing the clock by
// the wait. Or left abandoned: the next wait takes it with WAIT_ABANDONED.
void HoldMutex(const std::string& name, bool held = true);
void AbandonMutex(const std::string& name);
void SetDesktopName(const std::string& name);  // "Default" after Reset
std::string StandardError();

// --- Standard input, the console, data protection -----------------------------
// ENABLE_PROCESSED_INPUT, _LINE_INPUT, _ECHO_INPUT and the rest of a fresh
// console's input mode.
constexpr uint32_t ConsoleModeAtStart = 0x1F7;
// What standard input holds (empty after Reset), and whether it is a console:
// GetConsoleMode succeeds only on one, failing with 6 on a pipe as under
// Wine. A read gives at most InputChunk bytes, as a pipe may deliver a line
// in pieces.
constexpr uint32_t InputChunk = 16;
void SetStandardInput(const std::string& data, bool console = false);
uint32_t ConsoleMode();  // as SetConsoleMode last left it
// Standard output as a console window of that many columns; 0 (after Reset):
// not a console.
void SetOutputConsole(uint32_t columns);
// The double's CryptProtectData makes blobs that only its CryptUnprotectData
// takes back, and only when they were made with CRYPTPROTECT_LOCAL_MACHINE;
// any other blob fails with 13, as Wine's does. The blobs handed out count as
// open handles ("blob N") until LocalFree; an unprotected one freed unwiped
// is a fault. So is any call after LogonUserA before the password it was
// given has been wiped with WipeMemory.
// The blob that CryptProtectData with the machine flag makes of clear, made
// without a call.
std::vector<unsigned char> ProtectForTest(const std::string& clear);

// --- Processes ---------------------------------------------------------------
enum class ProcessState { Running, Terminating, Ended };

struct Process {
    uint32_t pid;
    uint32_t tid;
    os::Handle process;
    os::Handle thread;
    std::string call;  // "CreateProcessA" or "CreateProcessAsUserA"
    std::string commandLine;
    std::optional<std::string> directory;
    // The texts of the environment block it was given; nullopt: the service's own.
    std::optional<std::vector<std::string>> environment;
    std::optional<std::string> desktop;  // lpDesktop, nullopt when null
    os::StartupInfo startup;             // as passed; its pointers are not to be followed
    int inheritHandles;
    uint32_t creationFlags;
    std::string user;  // the logon's user in the account case
    // With EXTENDED_STARTUPINFO_PRESENT: the handle list of the attribute list
    // passed, the only handles the process inherits.
    std::optional<std::vector<os::Handle>> handleList;
    ProcessState state;
    uint32_t exitCode;
    bool leavesOnQuit;
    uint32_t quitExitCode;
    uint32_t quitDelay;    // milliseconds it takes to leave after the quit request
    uint64_t leavesAt;     // the clock at which a quit it obeyed ends it; 0 for none
    uint64_t createdAt;  // the clock at its launch and at its end
    uint64_t endedAt;
    bool suspended;      // created with CREATE_SUSPENDED and not resumed yet
    os::Handle job;      // the job it is in, null when none
    uint32_t priorityClass;  // NORMAL_PRIORITY_CLASS unless created or set otherwise
    uint32_t affinity;       // the processors it may run on: all of the machine's unless set
    uint64_t committed;      // the memory it holds (CommitMemory)
    uint32_t parentPid;  // a child's (SpawnChild), 0 for a launch
    bool stuck;          // a child that no termination ends
    int outputPipe;    // the pipe its standard output and error go to; 0 for none
    std::string outputFile;  // or the file they are, handed to it open (empty for none)
    bool outputDevice;       // or the null device or a pipe, which keep nothing
    bool outputHeld;   // its pipe stays open after its end (HoldOutput)
    // The requests of a stop (LeaveOnCtrlC, MakeWindowed).
    bool windowed;                          // no console of its own
    std::optional<uint32_t> ctrlCExitCode;  // its control routine leaves with it
    int windows;                            // its top-level windows
    std::optional<uint32_t> closeExitCode;  // WM_CLOSE to its windows ends it with it
};

// In launch order. A launch is Running until EndProcess, a quit it obeys, or
// TerminateProcess, which makes it Terminating until someone waits for it.
std::vector<Process> Processes();
std::optional<Process> ProcessById(uint32_t pid);
void EndProcess(uint32_t pid, uint32_t exitCode);
// WM_QUIT posted to its primary thread ends it with exitCode (by default a
// program ignores the quit request).
// With a delay it goes that many milliseconds after the request, as a
// program that winds up first; a wait for it sees it end then.
void LeaveOnQuit(uint32_t pid, uint32_t exitCode, uint32_t delayMilliseconds = 0);
int LiveProcessCount();  // Running or Terminating
// A process that the program of pid starts: in the same job unless it was
// started outside it (by WMI or the Task Scheduler, say), with no handle of
// the core's. A
// stuck one is ended by nothing (as a process hung in a driver), the end of
// its job included. Returns the child's pid.
struct ChildSetup {
    bool outsideJob = false;
    bool stuck = false;
};
uint32_t SpawnChild(uint32_t parentPid, const ChildSetup& setup = {});
// What the process of pid uses from now on: its commit charge and working set
// in bytes, the CPU time in 100 ns that GetProcessTimes reports as user time
// and its job's accounting counts (its share stays counted after it ended),
// and whether a figure is capped past what 32 bits hold.
struct ProcessFigures {
    uint64_t pagefileUsage = 0;
    uint64_t workingSetSize = 0;
    uint64_t cpuTime = 0;
    bool capped = false;
};
void SetFigures(uint32_t pid, const ProcessFigures& figures);
// Jobs: CreateJobObjectA makes one ("job N"), counted among the open handles.
// TerminateJobObject ends its children at once and makes its launches
// Terminating, as TerminateProcess does, counting them all out of the job's
// active processes at once; closing its last handle with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE set ends every process in it.
// The limit flags last set on the job, or nullopt for a handle that is none.
std::optional<uint32_t> JobLimits(os::Handle job);
// The memory limit last set with JOB_OBJECT_LIMIT_JOB_MEMORY, nullopt for none.
std::optional<uint32_t> JobMemoryLimit(os::Handle job);
// The program of pid takes bytes more memory, as Windows holds a job to its
// limit: an allocation that would take the job's processes together past it
// fails (false), and the job posts JOB_OBJECT_MSG_JOB_MEMORY_LIMIT with the
// pid to the port associated with it. (Wine accepts the limit and does not
// enforce it; this is Windows' behaviour.)
bool CommitMemory(uint32_t pid, uint64_t bytes);
// The machine's processors as the system's affinity mask (0xF after Reset).
void SetProcessors(uint32_t systemMask);
// The process of the core itself, running from clock 0 unless ended with
// EndProcess; SetOwnProcessId gives it another id (so that a record written
// under the old one names a process that is gone).
constexpr uint32_t OwnProcessId = 900;
void SetOwnProcessId(uint32_t pid);
// OpenProcess opens a launched program while it runs or while a handle to it
// is open, and the own process while it runs; otherwise it fails with 87.
// LocalTimeOf's local time is UTC plus this offset (60 after Reset).
void SetUtcOffset(int minutes);
int LaunchCount();
// A CreateProcessA whose command line begins with the module's path in
// quotes launches the core's own executable: the double carries out that
// process's run by calling entry with the words after the path, on the
// launching thread, without the double's lock, before the create returns,
// as if the process had run to its end before its creator went on. Its
// console calls act on a console state of its own: attached to a console of
// its own or its creator's (AttachConsole then fails with 5) unless made
// with DETACHED_PROCESS, with no routine and no ignore flag. The process
// then ends with the code entry returns; with nullopt it keeps running, as a
// program that never ends by itself. Unset (after Reset), such a launch is a
// plain program; the native tests' fixture sets ProgramMain.
using OwnExecutable = std::function<std::optional<uint32_t>(const std::vector<std::string>& arguments)>;
void RunOwnExecutable(OwnExecutable entry);

// --- Program output -------------------------------------------------------------
// A program launched with STARTF_USESTDHANDLES writes into the pipe whose
// write end it inherited, or at the end of the file it inherited. What it
// writes: false when it has neither, has ended (unless its pipe is held), or
// the pipe's read end is closed.
bool ProgramWrites(uint32_t pid, const std::string& data);
// The program's pipe stays open after its end, as when a grandchild holds
// it, until let go (held false).
void HoldOutput(uint32_t pid, bool held = true);
// What the program wrote that no read has taken yet.
size_t UnreadOutput(uint32_t pid);
// Output files, as the double's file store holds them, count as open
// handles while open ("file <path>"), and so do pipe ends ("pipe N read",
// "pipe N write"); completion ports, kept for a run, do not. Renaming a
// file that is open, or onto one, fails with 5, as under Wine.
// A file held open by another process that shares reading and writing but
// not deleting, as most readers of a log do, until let go (held false):
// appends work; renaming or deleting it fails with 32, renaming onto it with
// 5, as under Wine.
void HoldFile(const std::string& path, bool held = true);

// --- The requests of a stop --------------------------------------------------
// A launched program is a console program, reached by AttachConsole, that
// takes no control event and has no window, until scripted otherwise.
// AttachConsole fails with 5 while the core is attached elsewhere, with 87
// for a program that has ended (or is ending) and with 31 for a windowed one;
// GenerateConsoleCtrlEvent with 6 while the core is attached to nothing.
// The event reaches the program attached to and the children it spawned (a
// cmd /c tree), then the caller's own control routine unless the caller set
// the ignore flag (the null routine): none, or one that does not take it, is
// a fault (the caller would end itself), and so is a launch while attached
// (the program would join that console) or after the null routine (the
// program inherits its ignore flag).
// Its control routine leaves with exitCode on Ctrl+C.
void LeaveOnCtrlC(uint32_t pid, uint32_t exitCode);
// No console; windows top-level windows; WM_CLOSE to them ends it with
// closeExitCode when one is given.
void MakeWindowed(uint32_t pid, int windows, std::optional<uint32_t> closeExitCode);
// The pid of the console the core is attached to, 0 for none.
uint32_t AttachedConsole();
// Whether the core has a control routine of its own installed.
bool HasCtrlRoutine();
// Runs inside GenerateConsoleCtrlEvent, after the event was delivered, on the
// calling thread and without the double's lock (the core is still attached).
void OnCtrlEvent(std::function<void()> hook);
// Threads that wait in EnterCriticalSection for a lock another holds (or
// are about to find it free).
int LockWaiters();

struct Logon {
    std::string user;
    std::string domain;
    std::string password;  // kept here only, never in the call record
    uint32_t type;
    uint32_t provider;
};
std::vector<Logon> Logons();

// --- Threads -----------------------------------------------------------------
// Whether _beginthread runs the routine on a detached thread (default: not).
void RunThreads(bool run);
int ThreadsStarted();

// --- Service side ----------------------------------------------------------
struct Dispatcher {
    std::vector<std::string> arguments;  // given to ServiceMain
    std::vector<uint32_t> controls;      // delivered in order to the registered handler
    // -1: controls come after ServiceMain returned; n >= 0: as soon as the
    // handler is registered and n programs have been launched since Reset.
    int controlsAfterLaunches = -1;
};
// Until called, StartServiceCtrlDispatcherA fails with 1063, as from a
// console. Once connected it runs ServiceMain on a thread of its own, delivers
// the controls on the calling thread (none after a stopped report), waits for
// the stopped report when a stop-pending one was made, then for ServiceMain's
// thread, and returns 1.
void ConnectDispatcher(const Dispatcher& dispatcher);

// The events of the console, as a console run's handler gets them: once a
// handler is added and n programs have been launched since Reset, each event
// in turn on a thread of the double's (the platform makes one per event),
// the next once the handler returned. The caller that added the handler
// counts as a core thread until it removes it, which waits for the sender.
struct ConsoleEvents {
    std::vector<uint32_t> events;
    int afterLaunches = 0;
};
void SetConsoleEvents(const ConsoleEvents& events);

struct StatusReport {
    os::ServiceStatus status;
    int liveProcesses;  // at the moment of the report
    uint64_t at;        // the clock then
};
std::vector<StatusReport> StatusReports();

// --- Administrator side ------------------------------------------------------
struct ServiceSetup {
    bool running = true;
    int stopPendingPolls = 0;    // a stop shows STOP_PENDING to this many queries
    bool loseStopReply = false;  // a stop takes effect, yet ControlService fails with 109
    uint32_t processId = 0;      // QueryServiceStatusEx's process id while not stopped
    std::string binaryPath = "";  // QueryServiceConfigA's image path
};
void AddService(const std::string& name, const ServiceSetup& setup = {});

struct ServiceRecord {
    std::string name;
    std::string displayName;
    uint32_t desiredAccess;
    uint32_t serviceType;
    uint32_t startType;
    uint32_t errorControl;
    std::string binaryPath;
    bool noGroupTagDependenciesAccountPassword;
    uint32_t state;
    bool deleted;
    int startCount;
    std::vector<std::string> startArguments;  // of the last start
    std::vector<uint32_t> controls;           // every control accepted
    std::string security;                     // the descriptor last set, as written
    uint32_t securityInformation;
    // As ChangeServiceConfig2A last set them; nullopt until then.
    struct FailureActions {
        uint32_t resetPeriod;
        std::vector<os::ScAction> actions;
        bool rebootMessage;  // one was given
        bool command;
    };
    std::optional<FailureActions> failureActions;
    std::vector<std::string> dependencies;  // as CreateServiceA or ChangeServiceConfigA last set them
    std::optional<std::string> description;  // nullopt until set, and when set empty
    bool delayedAutoStart = false;
};
std::optional<ServiceRecord> Service(const std::string& name);

}  // namespace fake
