// Output capture benchmark: a program writing 100 MiB as fast as it can,
// through the core's capture into a file rotated at 10 MiB, against the least
// the platform's pipes allow: the same output through an anonymous pipe, read
// plainly and appended to one file. Ours runs from the launch until the stop
// of the ended program returns, which waits for every byte to be in the
// files; the floors from the launch until the program has ended and, for the
// pipe, its last byte is written. The same program writing to a file it
// opened itself is the floor of the direct capture ("OutputDirect", slot 1),
// and shown beside the piped one.
//
// bench_capture ROUNDS writes its own INI beside itself (slot 0 running
// bench_writer.exe to its standard output, "OutputFile" capture.txt,
// "OutputMaxBytes" 10485760; slot 1 the same into direct.txt with
// "OutputDirect") and prints per side and round the time, and the CPU per MiB
// of this process (the service's side) for the capture and for the plain pipe
// reader. (Wine reports another process's CPU times as more than its whole
// run took, so the writer's own are not compared.)
//
// The core's headers come before <windows.h>, whose macros would rename the
// seam's constants; nothing below names an os:: constant.
#include "bench_core.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

constexpr long Megabytes = 100;
constexpr long long Limit = 10 * 1024 * 1024;
constexpr DWORD SettleMilliseconds = 500;

char Folder[MAX_PATH];
char Writer[MAX_PATH];

std::string Beside(const char* name) { return std::string(Folder) + "\\" + name; }

double CpuMilliseconds(HANDLE process) {
    FILETIME creation, exit, kernel, user;
    if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The captured file and its copies: all of the output, none past the limit.
int CheckAndRemoveCaptured() {
    long long total = 0;
    for (int n = 0; n <= 5; ++n) {
        char path[MAX_PATH];
        if (n == 0)
            std::snprintf(path, sizeof path, "%s\\capture.txt", Folder);
        else
            std::snprintf(path, sizeof path, "%s\\capture.txt.%d", Folder, n);
        long long size = SizeOf(path);
        if (size < 0) continue;
        if (size > Limit) return Fail("a captured file past the limit", static_cast<unsigned long>(n));
        total += size;
        ::DeleteFileA(path);
    }
    // The file and its five copies: the newest 60 MiB, the lines filling
    // each file to the limit exactly.
    if (total != 6 * Limit) return Fail("captured bytes other than the newest 60 MiB", static_cast<unsigned long>(total));
    return 0;
}

int Prepare() {
    char modulePath[TextRoom] = "";
    if (int failed = StartCore(modulePath)) return failed;
    std::snprintf(Folder, sizeof Folder, "%s", modulePath);
    *std::strrchr(Folder, '\\') = '\0';
    std::snprintf(Writer, sizeof Writer, "%s", Beside("bench_writer.exe").c_str());
    if (::GetFileAttributesA(Writer) == INVALID_FILE_ATTRIBUTES)
        return Fail("bench_writer.exe beside bench_capture.exe", ::GetLastError());
    std::FILE* ini = std::fopen(IniPath, "wb");
    if (ini == nullptr) return Fail("writing the INI", ::GetLastError());
    std::fprintf(ini,
                 "[Settings]\r\nCheckProcessSeconds=0\r\n[Process0]\r\nCommandLine=%s - %ld\r\n"
                 "OutputFile=capture.txt\r\nOutputMaxBytes=%lld\r\nOutputKeep=5\r\nPauseStart=0\r\nPauseEnd=1\r\n"
                 "[Process1]\r\nCommandLine=%s - %ld\r\nOutputFile=direct.txt\r\nOutputMaxBytes=0\r\n"
                 "OutputDirect=yes\r\nPauseStart=0\r\nPauseEnd=1\r\n",
                 Writer, Megabytes, Limit, Writer, Megabytes);
    if (std::fclose(ini) != 0 || !AgeFile(IniPath)) return Fail("writing the INI", ::GetLastError());
    return 0;
}

// The slot's writer from its launch until its stop returns; its exit code.
DWORD RunSlot(int slot, double* milliseconds) {
    double start = NowMilliseconds();
    if (!StartProcess(slot)) return Fail("StartProcess (see the log beside the driver)", 0);
    ::WaitForSingleObject(static_cast<HANDLE>(SlotProcess(slot).hProcess), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(static_cast<HANDLE>(SlotProcess(slot).hProcess), &code);
    StopProcess(slot);
    *milliseconds = NowMilliseconds() - start;
    if (code != 0) return Fail("the captured writer failed", code);
    return 0;
}

int TimeOurs() {
    double cpuBefore = CpuMilliseconds(::GetCurrentProcess());
    double taken = 0;
    if (int failed = RunSlot(0, &taken)) return failed;
    double cpu = CpuMilliseconds(::GetCurrentProcess()) - cpuBefore;
    if (int failed = CheckAndRemoveCaptured()) return failed;
    PrintSample("capture", "ours", taken);
    PrintSample("capture_file", "ours", taken);
    PrintSample("capture_cpu", "ours", cpu / Megabytes);
    return 0;
}

int TimeDirect() {
    double taken = 0;
    if (int failed = RunSlot(1, &taken)) return failed;
    std::string direct = Beside("direct.txt");
    long long size = SizeOf(direct);
    ::DeleteFileA(direct.c_str());
    if (size != Megabytes * 1024 * 1024) return Fail("the direct file", static_cast<unsigned long>(size));
    PrintSample("capture_direct", "ours", taken);
    return 0;
}

// The floors' writer gets a console of its own, hidden, as the core gives
// every program when the service has none to share. Windows gives a console
// program one anyway when its parent has none; Wine gives it none, and the
// writer's start then skips about 10 ms that no program of the service skips.
constexpr DWORD FloorCreation = NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;

void HideWindow(STARTUPINFOA* startup) {
    startup->dwFlags |= STARTF_USESHOWWINDOW;
    startup->wShowWindow = SW_HIDE;
}

int TimeFloor() {
    std::string own = Beside("own.txt");
    std::string line = std::string(Writer) + " " + own + " " + std::to_string(Megabytes);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HideWindow(&startup);
    PROCESS_INFORMATION process{};
    double start = NowMilliseconds();
    if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, FloorCreation, nullptr, nullptr,
                          &startup, &process))
        return Fail("CreateProcessA", ::GetLastError());
    ::WaitForSingleObject(process.hProcess, INFINITE);
    double end = NowMilliseconds();
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    long long size = SizeOf(own);
    ::DeleteFileA(own.c_str());
    if (code != 0 || size != Megabytes * 1024 * 1024) return Fail("the writer's own file", code);
    PrintSample("capture_file", "floor", end - start);
    PrintSample("capture_direct", "floor", end - start);
    return 0;
}

// The least a capture needs of the platform: the writer's output through an
// anonymous pipe, read with plain reads on this thread and appended to one
// file, without rotation.
int TimePipe() {
    std::string piped = Beside("piped.txt");
    std::string line = std::string(Writer) + " - " + std::to_string(Megabytes);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 64 * 1024)) return Fail("CreatePipe", ::GetLastError());
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE file = ::CreateFileA(piped.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileA", ::GetLastError());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    HideWindow(&startup);
    PROCESS_INFORMATION process{};
    static char buffer[32 * 1024];
    double cpuBefore = CpuMilliseconds(::GetCurrentProcess());
    double start = NowMilliseconds();
    if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, FloorCreation, nullptr, nullptr,
                          &startup, &process))
        return Fail("CreateProcessA", ::GetLastError());
    ::CloseHandle(writeEnd);
    DWORD read = 0, written = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        ::WriteFile(file, buffer, read, &written, nullptr);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    double end = NowMilliseconds();
    double cpu = CpuMilliseconds(::GetCurrentProcess()) - cpuBefore;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(readEnd);
    ::CloseHandle(file);
    long long size = SizeOf(piped);
    ::DeleteFileA(piped.c_str());
    if (size != Megabytes * 1024 * 1024) return Fail("the piped file", static_cast<unsigned long>(size));
    PrintSample("capture", "floor", end - start);
    PrintSample("capture_cpu", "floor", cpu / Megabytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (int failed = Prepare()) return failed;
    for (int round = 0; round < rounds; ++round) {
        // Each side goes first in turn.
        int (*const sides[])() = {TimeOurs, TimeFloor, TimePipe, TimeDirect};
        constexpr int SideCount = sizeof sides / sizeof sides[0];
        for (int side = 0; side < SideCount; ++side) {
            if (int failed = sides[(side + round) % SideCount]()) return failed;
            ::Sleep(SettleMilliseconds);
        }
    }
    return 0;
}
