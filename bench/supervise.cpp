// Launch and monitor-pass benchmarks: the core's StartProcess over all 127
// slots (without and with the status file published, with an environment,
// and within bounds against the same launch without them) and one
// CheckAllProcesses pass over them, each against the bare
// platform calls that the same work needs at the least. The two sides take
// turns going first, round by round.
//
// bench_supervise LAUNCH_ROUNDS MONITOR_ROUNDS STOP_ROUNDS writes its own INI
// beside itself (every slot running bench_sleeper.exe from the same folder,
// "PauseStart" 0), ages it and prints one sample line per side and round. The
// stop rounds then run bench_msgloop.exe, which leaves on the quit request, in
// every slot with "PauseEnd" 1000: the stop against posting the quit request
// to each program and waiting for it to be gone.
//
// The core's headers come before <windows.h>, whose macros would rename the
// seam's constants; nothing below names an os:: constant.
#include "bench_core.h"
#include "supervisor/launch/environment_rules.h"
#include "supervisor/looks/memory_verdict.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/slots/process_table.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


namespace {

// Lets the ended children's consoles and server state wind down before the
// next side is timed.
constexpr DWORD SettleMilliseconds = 500;

char ChildPath[MAX_PATH];
char LoopChildPath[MAX_PATH];
char DesktopName[260];
char Sections[SlotCount][TextRoom];
char CommandLines[SlotCount][TextRoom];
PROCESS_INFORMATION BareSlots[SlotCount];

bool WriteIni(const char* child, int pauseEnd) {
    std::FILE* file = std::fopen(IniPath, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "[Settings]\r\nCheckProcessSeconds=0\r\n");
    for (int slot = 0; slot < SlotCount; ++slot)
        std::fprintf(file,
                     "[Process%d]\r\nCommandLine=%s\r\nPauseStart=0\r\nPauseEnd=%d\r\nRestart=Yes\r\n",
                     slot, child, pauseEnd);
    return std::fclose(file) == 0;
}

bool AgeIni() { return AgeFile(IniPath); }

// The bounds row: the same slots, each with a priority, a processor and a
// memory limit, in an INI of its own beside the plain one, so that the two
// sides differ by the keys alone.
char PlainIniPath[TextRoom];
char BoundsIniPath[TextRoom];

bool WriteBoundsIni(const char* child) {
    std::FILE* file = std::fopen(BoundsIniPath, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "[Settings]\r\nCheckProcessSeconds=0\r\n");
    for (int slot = 0; slot < SlotCount; ++slot)
        std::fprintf(file,
                     "[Process%d]\r\nCommandLine=%s\r\nPauseStart=0\r\nPauseEnd=1\r\nRestart=Yes\r\n"
                     "Priority=BelowNormal\r\nProcessors=0\r\nMemoryLimit=512M\r\n",
                     slot, child);
    return std::fclose(file) == 0 && AgeFile(BoundsIniPath);
}


// The environment rows: [Environment] with ten variables and a section of
// five on every slot, as the sections' lines are read back.
constexpr int CommonVariables = 10;
constexpr int SlotVariables = 5;

std::vector<std::string> CommonLines() {
    std::vector<std::string> lines{"Path=%Path%;C:\\qvbench\\tools"};
    for (int i = 1; i < CommonVariables; ++i) {
        std::string number = std::to_string(i);
        lines.push_back(std::string("QV_COMMON_") + number + "=value " + number + " for every slot");
    }
    return lines;
}

std::vector<std::string> SlotLines(int slot) {
    std::vector<std::string> lines;
    for (int i = 0; i < SlotVariables; ++i) {
        std::string number = std::to_string(i);
        lines.push_back(std::string("QV_SLOT_") + number + "=slot " + std::to_string(slot) + " value " + number);
    }
    return lines;
}

bool WriteEnvironmentIni(const char* child) {
    if (!WriteIni(child, 1)) return false;
    std::FILE* file = std::fopen(IniPath, "ab");
    if (file == nullptr) return false;
    std::fprintf(file, "[Environment]\r\n");
    for (const std::string& line : CommonLines()) std::fprintf(file, "%s\r\n", line.c_str());
    for (int slot = 0; slot < SlotCount; ++slot) {
        std::fprintf(file, "[Process%d Environment]\r\n", slot);
        for (const std::string& line : SlotLines(slot)) std::fprintf(file, "%s\r\n", line.c_str());
    }
    return std::fclose(file) == 0;
}

// The floor's blocks, made once and untimed from the same lists: what the
// launch passes, without reading or building it.
std::vector<std::string> BareBlocks;

int PrepareBareBlocks() {
    char* own = ::GetEnvironmentStringsA();
    if (own == nullptr) return Fail("GetEnvironmentStringsA", ::GetLastError());
    std::vector<std::string> ownLines;
    for (const char* at = own; *at != '\0'; at += std::strlen(at) + 1) ownLines.emplace_back(at);
    ::FreeEnvironmentStringsA(own);
    BareBlocks.clear();
    for (int slot = 0; slot < SlotCount; ++slot) {
        std::string block;
        for (const EnvironmentVariable& v : BuildEnvironment(ownLines, CommonLines(), SlotLines(slot)))
            block += v.name + "=" + v.value + '\0';
        BareBlocks.push_back(block + '\0');
    }
    return 0;
}

// The module's folder, the sleeper beside it, the INI, and what the bare side
// prepares once: the section names, writable command lines and the desktop.
int Prepare() {
    char modulePath[TextRoom] = "";
    if (int failed = StartCore(modulePath)) return failed;

    std::snprintf(ChildPath, sizeof ChildPath, "%s", modulePath);
    char* slash = std::strrchr(ChildPath, '\\');
    if (slash == nullptr) return Fail("module path without a folder", 0);
    std::snprintf(slash + 1, sizeof ChildPath - static_cast<size_t>(slash + 1 - ChildPath),
                  "bench_sleeper.exe");
    if (::GetFileAttributesA(ChildPath) == INVALID_FILE_ATTRIBUTES)
        return Fail("bench_sleeper.exe beside bench_supervise.exe", ::GetLastError());
    if (std::strchr(ChildPath, ' ') != nullptr) return Fail("a folder with a space", 0);
    std::snprintf(LoopChildPath, sizeof LoopChildPath, "%s", ChildPath);
    std::snprintf(std::strrchr(LoopChildPath, '\\') + 1, 32, "bench_msgloop.exe");
    if (::GetFileAttributesA(LoopChildPath) == INVALID_FILE_ATTRIBUTES)
        return Fail("bench_msgloop.exe beside bench_supervise.exe", ::GetLastError());

    if (!WriteIni(ChildPath, 1)) return Fail("writing the INI", ::GetLastError());
    if (!AgeIni()) return Fail("ageing the INI", ::GetLastError());
    std::snprintf(PlainIniPath, TextRoom, "%s", IniPath);
    std::snprintf(BoundsIniPath, TextRoom, "%.*s_bounds.ini", static_cast<int>(std::strlen(IniPath)) - 4, IniPath);
    if (!WriteBoundsIni(ChildPath)) return Fail("writing the bounds INI", ::GetLastError());

    for (int slot = 0; slot < SlotCount; ++slot) {
        std::snprintf(Sections[slot], TextRoom, "Process%d", slot);
        std::snprintf(CommandLines[slot], TextRoom, "%s", ChildPath);
    }
    DWORD needed = 0;
    if (!::GetUserObjectInformationA(::GetThreadDesktop(::GetCurrentThreadId()), UOI_NAME,
                                     DesktopName, sizeof DesktopName, &needed))
        return Fail("GetUserObjectInformationA", ::GetLastError());
    return 0;
}

// The command lines of the bare side, for one child or the other.
void ChooseChild(const char* child) {
    for (int slot = 0; slot < SlotCount; ++slot) std::snprintf(CommandLines[slot], TextRoom, "%s", child);
}

int LaunchOurs() {
    for (int slot = 0; slot < SlotCount; ++slot)
        if (!StartProcess(slot)) return Fail("StartProcess (see the log beside the driver)", slot);
    return 0;
}

// "ours" launches within the bounds, "floor" the same launch without them.
int TimeBoundsLaunch(bool bounded) {
    std::snprintf(IniPath, TextRoom, "%s", bounded ? BoundsIniPath : PlainIniPath);
    double start = NowMilliseconds();
    int failed = LaunchOurs();
    double launched = NowMilliseconds();
    std::snprintf(IniPath, TextRoom, "%s", PlainIniPath);
    if (failed) return failed;
    StopAllProcesses();
    PrintSample("launch_bounds", bounded ? "ours" : "floor", launched - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

// The start-up record of the core's hidden case, the one the configuration
// above selects: show-window flag, hidden, the caller's desktop by name.
int LaunchBare(int count = SlotCount, bool environment = false) {
    for (int slot = 0; slot < count; ++slot) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.lpDesktop = DesktopName;
        void* block = environment ? BareBlocks[slot].data() : nullptr;
        if (!::CreateProcessA(nullptr, CommandLines[slot], nullptr, nullptr, TRUE,
                              NORMAL_PRIORITY_CLASS, block, nullptr, &startup, &BareSlots[slot]))
            return Fail("CreateProcessA", ::GetLastError());
    }
    return 0;
}

void StopBare(int count = SlotCount) {
    for (int slot = count - 1; slot >= 0; --slot) {
        PROCESS_INFORMATION& entry = BareSlots[slot];
        ::TerminateProcess(entry.hProcess, 0);
        ::WaitForSingleObject(entry.hProcess, 5000);
        ::CloseHandle(entry.hThread);
        ::CloseHandle(entry.hProcess);
        entry = PROCESS_INFORMATION{};
    }
}

int TimeLaunch(bool ours, const char* benchmark = "launch") {
    const char* side = ours ? "ours" : "floor";
    double start = NowMilliseconds();
    bool environment = std::strcmp(benchmark, "launch_env") == 0;
    int failed = ours ? LaunchOurs() : LaunchBare(SlotCount, environment);
    double launched = NowMilliseconds();
    if (failed) return failed;
    if (ours)
        StopAllProcesses();
    else
        StopBare();
    PrintSample(benchmark, side, launched - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

// The quit request reaches a program only once its message queue exists: the
// bare side posts until it is taken, and both sides wait until the programs
// have had the time to make it before the stop is timed.
void QuitBare() {
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        PROCESS_INFORMATION& entry = BareSlots[slot];
        while (!::PostThreadMessageA(entry.dwThreadId, WM_QUIT, 0, 0) &&
               ::WaitForSingleObject(entry.hProcess, 1) == WAIT_TIMEOUT) {
        }
        ::WaitForSingleObject(entry.hProcess, INFINITE);
        ::CloseHandle(entry.hThread);
        ::CloseHandle(entry.hProcess);
        entry = PROCESS_INFORMATION{};
    }
}

int TimeStop(bool ours) {
    int failed = ours ? LaunchOurs() : LaunchBare();
    if (failed) return failed;
    constexpr DWORD QueuesReadyMilliseconds = 2000;
    ::Sleep(QueuesReadyMilliseconds);
    double start = NowMilliseconds();
    if (ours)
        StopAllProcesses();
    else
        QuitBare();
    double stopped = NowMilliseconds();
    for (int slot = 0; ours && slot < SlotCount; ++slot)
        if (SlotOccupied(slot)) return Fail("a slot still occupied after the stop", slot);
    PrintSample("stop", ours ? "ours" : "floor", stopped - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

// Both sides look at the programs that the core launched, through the same
// handles; a pass that relaunched anything would have changed them.
int TimeMonitorPass(bool ours) {
    HANDLE handles[SlotCount];
    for (int slot = 0; slot < SlotCount; ++slot) handles[slot] = SlotProcess(slot).hProcess;
    int running = 0;
    double start = NowMilliseconds();
    if (ours) {
        CheckAllProcesses();
    } else {
        for (int slot = 0; slot < SlotCount; ++slot) {
            char restart[TextRoom];
            ::GetPrivateProfileStringA(Sections[slot], "Restart", "No", restart, TextRoom, IniPath);
            DWORD code = 0;
            if (::GetExitCodeProcess(handles[slot], &code) && code == STILL_ACTIVE &&
                restart[0] == 'Y')
                ++running;
        }
    }
    double end = NowMilliseconds();
    for (int slot = 0; slot < SlotCount; ++slot)
        if (SlotProcess(slot).hProcess != handles[slot]) return Fail("a slot was relaunched", slot);
    if (!ours && running != SlotCount) return Fail("a program not seen running", running);
    PrintSample("monitor", ours ? "ours" : "floor", end - start);
    return 0;
}

// One memory look at every slot, as the looks' thread makes it when all are
// due (the slot's lock taken without waiting, its program's figures read,
// the verdict, the next look noted), against the floor of one
// GetProcessMemoryInfo per program through the same handles.
int TimeMemoryLook(bool ours) {
    HANDLE handles[SlotCount];
    for (int slot = 0; slot < SlotCount; ++slot) handles[slot] = SlotProcess(slot).hProcess;
    const GuardSettings guard = GuardSettingsOf(5000, 1000, 300000);
    int read = 0;
    double start = NowMilliseconds();
    if (ours) {
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (!TryLockSlot(slot)) continue;
            const SlotRecord& record = Slot(slot);
            ProgramFigures figures{};
            if (ReadProgramFigures(record.process.hProcess, record.job, &figures, false)) {
                MemoryVerdict verdict = DecideMemoryLook(figures.memoryBytes, UINT64_MAX, 60000, 0, guard);
                NoteMemoryLook(slot, ::GetTickCount64() + 10000, verdict.quickRestarts, false);
                ++read;
            }
            UnlockSlot(slot);
        }
    } else {
        for (int slot = 0; slot < SlotCount; ++slot) {
            PROCESS_MEMORY_COUNTERS counters{};
            counters.cb = sizeof counters;
            if (::K32GetProcessMemoryInfo(handles[slot], &counters, sizeof counters)) ++read;
        }
    }
    double end = NowMilliseconds();
    if (read != SlotCount) return Fail("a program's memory not read", read);
    PrintSample("memory_look", ours ? "ours" : "floor", end - start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int launchRounds = argc > 1 ? std::atoi(argv[1]) : 5;
    int monitorRounds = argc > 2 ? std::atoi(argv[2]) : 21;
    int stopRounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (int failed = Prepare()) return failed;
    // So that the first round does not pay alone for reading the child from disk.
    constexpr int WarmUpLaunches = 8;
    if (int failed = LaunchBare(WarmUpLaunches)) return failed;
    StopBare(WarmUpLaunches);
    ::Sleep(SettleMilliseconds);

    for (int round = 0; round < launchRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeLaunch(oursFirst)) return failed;
        if (int failed = TimeLaunch(!oursFirst)) return failed;
    }
    // The same with the status file published, as the service does: every
    // launch and stop then also hands its record to the publisher's thread.
    StartStatusPublisher();
    for (int round = 0; round < launchRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeLaunch(oursFirst, "launch_status")) return failed;
        if (int failed = TimeLaunch(!oursFirst, "launch_status")) return failed;
    }
    EndStatusPublisher();

    // Every slot within bounds, against the same launch without.
    for (int round = 0; round < launchRounds; ++round) {
        bool boundedFirst = round % 2 == 0;
        if (int failed = TimeBoundsLaunch(boundedFirst)) return failed;
        if (int failed = TimeBoundsLaunch(!boundedFirst)) return failed;
    }

    // With every slot's environment of its own.
    if (!WriteEnvironmentIni(ChildPath) || !AgeIni()) return Fail("writing the INI", ::GetLastError());
    if (int failed = PrepareBareBlocks()) return failed;
    for (int round = 0; round < launchRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeLaunch(oursFirst, "launch_env")) return failed;
        if (int failed = TimeLaunch(!oursFirst, "launch_env")) return failed;
    }
    if (!WriteIni(ChildPath, 1) || !AgeIni()) return Fail("writing the INI", ::GetLastError());

    if (int failed = LaunchOurs()) return failed;
    for (int round = 0; round < monitorRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeMonitorPass(oursFirst)) return failed;
        if (int failed = TimeMonitorPass(!oursFirst)) return failed;
    }
    for (int round = 0; round < monitorRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeMemoryLook(oursFirst)) return failed;
        if (int failed = TimeMemoryLook(!oursFirst)) return failed;
    }
    StopAllProcesses();

    if (!WriteIni(LoopChildPath, 1000) || !AgeIni()) return Fail("writing the INI", ::GetLastError());
    ChooseChild(LoopChildPath);
    for (int round = 0; round < stopRounds; ++round) {
        bool oursFirst = round % 2 == 0;
        if (int failed = TimeStop(oursFirst)) return failed;
        if (int failed = TimeStop(!oursFirst)) return failed;
    }
    return 0;
}
