// Relaunch and crash-loop benchmarks, against our service installed as NAME
// (stopped) with its INI beside this program, which the driver writes.
//
// bench_relaunch ROUNDS CRASH_SECONDS NAME
//   relaunch: a program in a WatchExits slot is ended from outside; timed
//   from TerminateProcess to its successor's first instruction (a named event
//   it sets). The floor is a bare supervisor (bench_relaunch floor ...) that
//   waits on its child's handle and calls CreateProcessA at once. The sides
//   take turns round by round.
//   crash-loop: a slot whose program ends at once, CRASH_SECONDS long: the
//   service's CPU time and the log entries it wrote, with WatchExits ("ours")
//   and with the periodic pass at its shortest period, 1 s ("floor").
// bench_relaunch floor COMMAND...: the floor's supervisor loop.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "bench_service.h"

namespace {

// Index 0 is ours and 1 the floor, here and in Sides, events and pids. The Global prefix lets a
// service, which runs in a session of its own, open an event this program made.
constexpr const char* EventNames[2] = {"Global\\qvbench-ours", "Global\\qvbench-floor"};
constexpr const char* Sides[2] = {"ours", "floor"};
constexpr DWORD SettleMilliseconds = 500;  // past the slot's "RestartThrottle" of 200
constexpr DWORD StartTimeoutMilliseconds = 30000;

// Set by main before anything else uses it; the INI, the log, the pid files and the programs are
// all looked for here.
char Folder[MAX_PATH];

std::string InFolder(const char* name) { return std::string(Folder) + "\\" + name; }

// A file that is missing or cannot be opened reads as empty text, which ReadPid takes as no pid
// yet and LogEntries as no entries.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// The write time is set back only after the file is closed, because writing it would make it new
// again.
bool WriteIni(const std::string& text) {
    std::string path = InFolder("quorvane.ini");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fputs(text.c_str(), file);
    // Buffered text may reach the disk only here, so a failed write can show first in the close.
    if (std::fclose(file) != 0) return false;
    // Wine parses an INI changed within about two seconds anew on every lookup.
    HANDLE handle = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= 60ull * 10000000u;
    FILETIME past{time.LowPart, time.HighPart};
    BOOL set = ::SetFileTime(handle, nullptr, nullptr, &past);
    ::CloseHandle(handle);
    return set != FALSE;
}

bool WaitForState(SC_HANDLE service, DWORD state) { return WaitForServiceState(service, state, 10, 60000); }

// The INI must be written before this is called. On success the caller owns the process handle:
// its query right serves GetProcessTimes in CrashLoop, its synchronize right the wait in StopOurs.
int StartOurs(SC_HANDLE service, HANDLE* process) {
    if (int failed = StopIfRunning(service, 10, 60000)) return failed;
    if (!::StartServiceA(service, 0, nullptr)) return Fail("StartServiceA", ::GetLastError());
    if (!WaitForState(service, SERVICE_RUNNING)) return Fail("waiting for SERVICE_RUNNING", 0);
    *process = OpenServiceProcess(service, SYNCHRONIZE | PROCESS_QUERY_INFORMATION);
    if (*process == nullptr) return Fail("opening the service's process", ::GetLastError());
    return 0;
}

// Closes the handle StartOurs gave. The service reports stopped a little before its process is
// gone, hence the further wait on the process itself.
int StopOurs(SC_HANDLE service, HANDLE process) {
    if (int failed = StopService(service, 10, 60000)) return failed;
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
    ::Sleep(300);
    return 0;
}

// The marker sets its event before it writes its pid, so right after the event the file may be
// missing, empty or still hold the old number. This polls for about 5 s (500 x 10 ms) until
// another one appears: with 1200 as previous, "1200" is read again and "1340" is returned. A
// previous of 0 accepts any pid; a result of 0 means none came.
DWORD ReadPid(const char* side, DWORD previous) {
    std::string path = InFolder((std::string(side) + ".pid").c_str());
    for (int tries = 0; tries < 500; ++tries) {
        DWORD pid = std::strtoul(ReadFile(path).c_str(), nullptr, 10);
        if (pid != 0 && pid != previous) return pid;
        ::Sleep(10);
    }
    return 0;
}

std::string MarkerCommand(int side) {
    return InFolder("bench_marker.exe") + " " + EventNames[side] + " " + InFolder((std::string(Sides[side]) + ".pid").c_str());
}

// The bare supervisor: the child's end is seen on its handle and it is
// launched again at once, with the start-up record of the core's hidden case.
int FloorLoop(int argc, char** argv) {
    std::string command;
    // The first two arguments are the program and the word "floor"; the rest is joined again into
    // the child's command line.
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " " : "") + argv[i];
    char desktop[260] = "";
    DWORD needed = 0;
    ::GetUserObjectInformationA(::GetThreadDesktop(::GetCurrentThreadId()), UOI_NAME, desktop, sizeof desktop, &needed);
    // Left only when a launch fails; otherwise Relaunch ends this process from outside.
    for (;;) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.lpDesktop = desktop;
        PROCESS_INFORMATION child{};
        // CreateProcessA takes a writable command line, so each launch gets a fresh copy and the
        // original stays whole for the next.
        std::string line = command;
        if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                              &startup, &child))
            return Fail("CreateProcessA", ::GetLastError());
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
    }
}

// Both supervisors run side by side for all rounds, and one child at a time is ended. The event
// its successor sets stops the clock, and the pid file then tells which process to end next.
int Relaunch(SC_HANDLE service, int rounds) {
    HANDLE events[2];
    for (int side = 0; side < 2; ++side) {
        // Auto-reset and unset at first: each wait uses up one signal, so the next wait can only
        // be met by a later start. They must exist before either side is launched, as the marker
        // opens its event but does not create it.
        events[side] = ::CreateEventA(nullptr, FALSE, FALSE, EventNames[side]);
        if (events[side] == nullptr) return Fail("CreateEventA", ::GetLastError());
    }
    std::string ini = "[Settings]\r\nServiceName=" + std::string("QvBench") + "\r\nWatchExits=Yes\r\n"
                      "[Process0]\r\nCommandLine=" + MarkerCommand(0) +
                      "\r\nRestart=Yes\r\nRestartThrottle=200\r\nPauseStart=0\r\n";
    if (!WriteIni(ini)) return Fail("writing the INI", ::GetLastError());
    HANDLE ours = nullptr;
    if (int failed = StartOurs(service, &ours)) return failed;

    // Without a console, as the service is: each console child then gets a
    // console of its own on both sides.
    std::string floorCommand = InFolder("bench_relaunch.exe") + " floor " + MarkerCommand(1);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION floor{};
    if (!::CreateProcessA(nullptr, floorCommand.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &floor))
        return Fail("starting the floor's supervisor", ::GetLastError());

    DWORD pids[2] = {0, 0};
    int failed = 0;
    // Uses up the signal of each side's first start. Left set, it would end the first timed wait
    // at once.
    for (int side = 0; side < 2 && !failed; ++side) {
        if (::WaitForSingleObject(events[side], StartTimeoutMilliseconds) != WAIT_OBJECT_0)
            failed = Fail("the first start of a side", static_cast<unsigned long>(side));
        else if ((pids[side] = ReadPid(Sides[side], 0)) == 0)
            failed = Fail("reading a pid file", static_cast<unsigned long>(side));
    }
    for (int round = 0; round < rounds && !failed; ++round) {
        for (int turn = 0; turn < 2 && !failed; ++turn) {
            // Round 0 takes ours and then the floor, round 1 the floor and then ours.
            int side = (round + turn) % 2;
            ::Sleep(SettleMilliseconds);
            // Opened before the clock starts, so that only the end and the relaunch are timed.
            HANDLE child = ::OpenProcess(PROCESS_TERMINATE, FALSE, pids[side]);
            if (child == nullptr) {
                failed = Fail("OpenProcess of the running program", ::GetLastError());
                break;
            }
            double start = NowMilliseconds();
            ::TerminateProcess(child, 1);
            DWORD waited = ::WaitForSingleObject(events[side], 10000);
            double back = NowMilliseconds();
            ::CloseHandle(child);
            if (waited != WAIT_OBJECT_0) {
                failed = Fail("the program was not relaunched", static_cast<unsigned long>(side));
                break;
            }
            PrintSample("relaunch", Sides[side], back - start);
            // The old pid is passed along so that a file not yet rewritten is not taken for the
            // successor's.
            if ((pids[side] = ReadPid(Sides[side], pids[side])) == 0) failed = Fail("reading a pid file", 0);
        }
    }
    ::TerminateProcess(floor.hProcess, 0);
    ::WaitForSingleObject(floor.hProcess, 5000);
    ::CloseHandle(floor.hThread);
    ::CloseHandle(floor.hProcess);
    // The floor's supervisor had to go first, or it would launch its child again. Ending it does
    // not end the child, which is therefore ended here by its last known pid.
    if (HANDLE child = ::OpenProcess(PROCESS_TERMINATE, FALSE, pids[1])) {
        ::TerminateProcess(child, 0);
        ::CloseHandle(child);
    }
    // The service is stopped after failed rounds too; the first failure is the one returned.
    int stopped = StopOurs(service, ours);
    return failed ? failed : stopped;
}

// Counts line breaks followed by four spaces, so an entry is known by its indented line: "a\r\n
// b\r\nc\r\n    d" gives 2.
size_t LogEntries() {
    std::string log = ReadFile(InFolder("quorvane.log"));
    size_t entries = 0;
    for (size_t at = log.find("\r\n    "); at != std::string::npos; at = log.find("\r\n    ", at + 1)) ++entries;
    return entries;
}

// One run of a program that exits at once. The two runs differ only in the setting by which the
// service notices the exit, and watch also picks the side the samples go to.
int CrashLoop(SC_HANDLE service, int seconds, bool watch) {
    std::string ini = std::string("[Settings]\r\nServiceName=QvBench\r\n") +
                      (watch ? "WatchExits=Yes\r\n" : "CheckProcessSeconds=1\r\n") +
                      "[Process0]\r\nCommandLine=" + InFolder("bench_marker.exe") + " exit\r\nRestart=Yes\r\n";
    if (!WriteIni(ini)) return Fail("writing the INI", ::GetLastError());
    // The log may hold entries from earlier runs, so only the growth from here on is reported, the
    // service's own start included.
    size_t before = LogEntries();
    HANDLE process = nullptr;
    if (int failed = StartOurs(service, &process)) return failed;
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    FILETIME created, exited, kernel, user;
    // Read before the stop, which keeps the cost of stopping out. The times count from the
    // creation of the process, so its start-up is in them.
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return Fail("GetProcessTimes", ::GetLastError());
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // From units of 100 ns to milliseconds: 2,500,000 ticks are 250 ms.
    double cpu = static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
    // Also taken before the stop, so that what is logged during it is not counted.
    size_t entries = LogEntries() - before;
    if (int failed = StopOurs(service, process)) return failed;
    PrintSample("crash-loop", watch ? "ours" : "floor", cpu);
    // A plain count travels in the milliseconds field here.
    PrintSample("crash-loop-log", watch ? "ours" : "floor", static_cast<double>(entries));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the argument count, as the floor's command may have any length and its loop
    // needs neither the folder nor the service.
    if (argc >= 3 && std::strcmp(argv[1], "floor") == 0) return FloorLoop(argc, argv);
    if (argc != 4) return Fail("usage: bench_relaunch ROUNDS CRASH_SECONDS NAME", 0);
    DWORD length = ::GetModuleFileNameA(nullptr, Folder, sizeof Folder);
    if (length == 0 || length >= sizeof Folder) return Fail("GetModuleFileNameA", ::GetLastError());
    *std::strrchr(Folder, '\\') = '\0';
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManagerA", ::GetLastError());
    SC_HANDLE service = ::OpenServiceA(manager, argv[3], SERVICE_ALL_ACCESS);
    if (service == nullptr) return Fail("OpenServiceA", ::GetLastError());
    // The administration benchmark's stop may still be under way.
    if (!WaitForState(service, SERVICE_STOPPED)) return Fail("waiting for our service to stop", 0);
    // Each step leaves the service stopped and the next writes its own INI before starting it
    // again. A failure skips the steps that remain.
    int failed = Relaunch(service, std::atoi(argv[1]));
    if (!failed) failed = CrashLoop(service, std::atoi(argv[2]), true);
    if (!failed) failed = CrashLoop(service, std::atoi(argv[2]), false);
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    return failed;
}
