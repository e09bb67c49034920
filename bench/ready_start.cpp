// Ordered start benchmark: ten programs that each become ready (a file) 200 ms
// after their start. Ours: StartServiceA with ten slots whose "ReadyWhen" is
// that file, until the tenth file exists. The floor: the same programs
// launched back to back, each waited for by polling its file every
// millisecond. Sides take turns round by round.
//
// bench_ready_start ROUNDS OUR_NAME FOLDER expects our service installed and
// stopped, its INI naming FOLDER\bench_ready.exe FOLDER\readyN.flag 200 in
// slots 0 to 9.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "bench_service.h"

namespace {

// Ours waits on the highest flag, ready9.flag, and Floor goes through all ten in order.
constexpr int Programs = 10;
constexpr double TimeoutMilliseconds = 30000;
constexpr DWORD SettleMilliseconds = 300;

std::string Flag(const char* folder, int n) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\ready%d.flag", folder, n);
    return path;
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The time runs from the caller's start, not from this call, so the 30 s cover a whole side: if
// nine files took 29 s, the tenth has about 1 s left. A file that is there counts even when the
// time is up, as it is looked for first.
bool WaitForFile(const std::string& path, double since) {
    while (!Exists(path)) {
        if (NowMilliseconds() - since > TimeoutMilliseconds) return false;
        ::Sleep(1);
    }
    return true;
}

// Needed before each timed run: a flag left from the run before would end the wait for it at once.
void RemoveFlags(const char* folder) {
    for (int n = 0; n < Programs; ++n) ::DeleteFileA(Flag(folder, n).c_str());
}

// With a null side the whole run is done but no sample is printed, which main uses for a first,
// uncounted turn.
int Ours(SC_HANDLE service, const char* folder, const char* side) {
    RemoveFlags(folder);
    double start = NowMilliseconds();
    if (!::StartServiceA(service, 0, nullptr)) return Fail("StartServiceA", ::GetLastError());
    // The tenth file alone is enough because the slots start in order, each held back until the
    // one before is ready: at least 10 x 200 ms = 2000 ms.
    if (!WaitForFile(Flag(folder, Programs - 1), start)) return Fail("waiting for the last slot's file", 0);
    double ready = NowMilliseconds();
    // Opened before the stop, since a stopped service no longer reports a process id. Waiting on
    // it keeps the next round from starting while the old process is still ending.
    HANDLE process = OpenServiceProcess(service, SYNCHRONIZE);
    if (int failed = StopService(service, 1, TimeoutMilliseconds)) return failed;
    if (process != nullptr) {
        ::WaitForSingleObject(process, 10000);
        ::CloseHandle(process);
    }
    if (side != nullptr) PrintSample("ready_start", side, ready - start);
    ::Sleep(SettleMilliseconds);
    return 0;
}

int Floor(const char* folder, const char* side) {
    RemoveFlags(folder);
    // Zeroed, so that entries never launched keep a null handle and the cleanup below passes over
    // them.
    PROCESS_INFORMATION launched[Programs]{};
    double start = NowMilliseconds();
    int failed = 0;
    for (int n = 0; n < Programs && !failed; ++n) {
        char command[2 * MAX_PATH];
        std::snprintf(command, sizeof command, "\"%s\\bench_ready.exe\" \"%s\" 200", folder, Flag(folder, n).c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &launched[n]))
            failed = Fail("CreateProcessA", ::GetLastError());
        else if (!WaitForFile(Flag(folder, n), start))
            failed = Fail("waiting for a file", 0);
    }
    // Taken before the programs are ended, which keeps the cleanup out of the sample. They never
    // end by themselves.
    double ready = NowMilliseconds();
    for (PROCESS_INFORMATION& p : launched) {
        if (p.hProcess == nullptr) continue;
        ::TerminateProcess(p.hProcess, 0);
        ::WaitForSingleObject(p.hProcess, 10000);
        ::CloseHandle(p.hProcess);
        ::CloseHandle(p.hThread);
    }
    if (!failed && side != nullptr) PrintSample("ready_start", side, ready - start);
    ::Sleep(SettleMilliseconds);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: bench_ready_start ROUNDS OUR_NAME FOLDER\n");
        return 2;
    }
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManagerA", ::GetLastError());
    SC_HANDLE service = ::OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (service == nullptr) return Fail("OpenServiceA", ::GetLastError());
    const char* folder = argv[3];
    int rounds = std::atoi(argv[1]);
    int failed = StopIfRunning(service, 1, TimeoutMilliseconds);
    if (!failed) failed = Ours(service, folder, nullptr);
    if (!failed) failed = Floor(folder, nullptr);
    for (int round = 0; round < rounds && !failed; ++round) {
        // Even rounds begin with ours, odd ones with the floor, so that neither always runs in the
        // other's wake.
        bool oursFirst = round % 2 == 0;
        failed = oursFirst ? Ours(service, folder, "ours") : Floor(folder, "floor");
        if (!failed) failed = oursFirst ? Floor(folder, "floor") : Ours(service, folder, "ours");
    }
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    RemoveFlags(folder);
    return failed;
}
