// "-s": the service as the manager reports it, and every slot of the status
// file checked against the live system. Writes nothing to the log and needs
// no administrator: the manager is opened to connect, the service to query
// its status, and processes to read their times and exit codes.
#include <cstring>
#include <optional>
#include <vector>

#include "admin/admin.h"
#include "config/config.h"
#include "config/slot_readiness.h"
#include "paths/paths.h"
#include "status/status_forms.h"

namespace {

// A read that fails while the service replaces the file is tried again.
constexpr int ReadTries = 3;
constexpr uint32_t ReadPauseMilliseconds = 20;

enum class Form { Table, Json, Prometheus };

void Say(const std::string& line) {
    std::string text = line + "\r\n";
    os::WriteStandardError(text.data(), text.size());
}

void SayFailure(const char* call, uint32_t error) {
    Say(std::string(call) + " failed, error code = " + std::to_string(error));
}

// The command line's decoding gives the forms in lower case.
bool ReadForm(const char* text, Form* form) {
    if (text == nullptr)
        *form = Form::Table;
    else if (std::strcmp(text, "json") == 0)
        *form = Form::Json;
    else if (std::strcmp(text, "prom") == 0)
        *form = Form::Prometheus;
    else
        return false;
    return true;
}

struct Probe {
    Liveness liveness;
    std::optional<uint32_t> exitCode;  // of a program that has ended
};

// Whether the process of that id is the one created at creation (any, for
// 0), and how it fares. running: the processes that run, when the system
// could list them; only those not among them are opened, to tell an ended
// program (whose object the service's handle keeps) and its exit code from
// one that is gone.
Probe ProbeProcess(uint32_t pid, uint64_t creation, const std::vector<os::RunningProcess>* running) {
    if (pid == 0) return {Liveness::Gone, {}};
    for (size_t i = 0; running != nullptr && i < running->size(); ++i)
        if ((*running)[i].processId == pid)
            return {creation == 0 || (*running)[i].creationTime == creation ? Liveness::Alive : Liveness::Gone, {}};
    os::Handle process = os::OpenProcess(os::PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
    uint32_t error = process ? 0 : os::GetLastError();
    // Systems before Vista know only the fuller right.
    if (process == nullptr && error != os::ERROR_INVALID_PARAMETER) {
        process = os::OpenProcess(os::PROCESS_QUERY_INFORMATION, 0, pid);
        error = process ? 0 : os::GetLastError();
    }
    if (process == nullptr) return {error == os::ERROR_INVALID_PARAMETER ? Liveness::Gone : Liveness::Unknown, {}};
    Probe probe{Liveness::Unknown, {}};
    uint64_t created = 0, exited = 0;
    uint32_t code = 0;
    if (os::GetProcessTimes(process, &created, &exited, nullptr, nullptr)) {
        if (creation != 0 && created != creation)
            probe.liveness = Liveness::Gone;
        else if (exited == 0)
            probe.liveness = Liveness::Alive;
        else {
            probe.liveness = Liveness::Ended;
            if (os::GetExitCodeProcess(process, &code)) probe.exitCode = code;
        }
    }
    os::CloseHandle(process);
    return probe;
}

bool Lives(const Probe& probe) { return probe.liveness == Liveness::Alive || probe.liveness == Liveness::Unknown; }

// 1 with the manager's view of the service; 0, having said why, without.
int QueryService(const char* serviceName, os::ServiceStatus* status, uint32_t* pid) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        SayFailure("OpenSCManager", os::GetLastError());
        return 0;
    }
    os::Handle service = os::OpenServiceA(manager, serviceName, os::SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_SERVICE_DOES_NOT_EXIST)
            Say(std::string("Service ") + serviceName + " is not installed");
        else
            SayFailure("OpenService", error);
        os::CloseServiceHandle(manager);
        return 0;
    }
    int queried = os::QueryServiceStatusEx(service, status, pid);
    if (!queried) SayFailure("QueryServiceStatusEx", os::GetLastError());
    CloseManagerAndService(manager, service);
    return queried;
}

bool ReadStatusRecord(StatusRecord* record) {
    size_t length = std::strlen(StatusPath);
    if (length == 0 || length >= os::MAX_PATH) {
        Say("The status file's path is too long for Windows (at most 259 characters): no status is kept");
        return false;
    }
    std::string text;
    for (int attempt = 1;; ++attempt) {
        if (os::ReadWholeFile(StatusPath, &text)) break;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND) {
            Say(std::string("No status file ") + StatusPath + ": the service has not run since it was installed");
            return false;
        }
        if (attempt == ReadTries) {
            Say(std::string("Cannot read the status file ") + StatusPath + ", error code = " + std::to_string(error));
            return false;
        }
        os::Sleep(ReadPauseMilliseconds);
    }
    if (!DecodeStatus(text, record)) {
        Say(std::string("The status file ") + StatusPath + " is not one that this Quorvane wrote");
        return false;
    }
    return true;
}

// Whether the slot's settings make a program that ended with exitCode done.
bool DoneAfter(int slot, std::optional<uint32_t> exitCode) {
    if (!exitCode) return false;
    char section[TextRoom], codes[TextRoom];
    FormatSlotSection(slot, section);
    GetConfigText(section, "DoneExitCodes", codes);
    DoneCodes done{};
    ParseDoneExitCodes(codes, &done);
    return IsDoneExit(GetConfigFlag(section, "Restart"), *exitCode, done);
}

SlotView ViewOf(const SlotEntry& entry, bool writerAlive, uint64_t now, const std::vector<os::RunningProcess>* running) {
    Probe probe = ProbeProcess(entry.pid, entry.launchTime, running);
    SlotView view{};
    view.slot = entry.slot;
    // The exit code of the program the record names: from the process, or
    // from the record once it saw that program end (a record's code of an
    // earlier program says nothing of one that is gone).
    std::optional<uint32_t> exitCode;
    if (probe.liveness == Liveness::Ended && probe.exitCode)
        exitCode = probe.exitCode;
    else if (entry.state == RecordedState::Ended && entry.exited)
        exitCode = entry.lastExitCode;
    view.state = DecideSlotState(entry, probe.liveness, writerAlive, DoneAfter(entry.slot, exitCode));
    view.restarts = entry.launchCount > 1 ? entry.launchCount - 1 : 0;
    view.commandLine = entry.commandLine;
    if (entry.pid != 0) {
        view.pid = entry.pid;
        os::SystemTime local{};
        int offset = 0;
        if (entry.launchTime != 0 && os::LocalTimeOf(entry.launchTime, &local, &offset))
            view.started = IsoLocalTime(local, offset);
        if (entry.launchTime != 0) view.startUnixSeconds = UnixSeconds(entry.launchTime);
        bool runs = view.state == SlotShown::Running || view.state == SlotShown::Starting ||
                    view.state == SlotShown::Orphaned;
        if (runs && entry.launchTime != 0 && now > entry.launchTime) view.uptimeMilliseconds = (now - entry.launchTime) / 10000;
    }
    // An end the service has yet to notice is read from the process itself.
    if (probe.liveness == Liveness::Ended && probe.exitCode)
        view.lastExitCode = probe.exitCode;
    else if (entry.exited)
        view.lastExitCode = entry.lastExitCode;
    if (entry.readyTime != 0 && entry.readyTime >= entry.launchTime && entry.launchTime != 0)
        view.readyMilliseconds = (entry.readyTime - entry.launchTime) / 10000;
    if (view.state == SlotShown::Waiting && entry.nextLaunchTime != 0)
        view.nextLaunchMilliseconds = entry.nextLaunchTime > now ? (entry.nextLaunchTime - now) / 10000 : 0;
    return view;
}

}  // namespace

int ShowStatus(const char* serviceName, const char* formName) {
    Form form;
    if (!ReadForm(formName, &form)) {
        Say(std::string("Unknown form '") + formName + "': use -s, -s json or -s prom");
        return 1;
    }
    os::ServiceStatus status{};
    uint32_t pid = 0;
    if (!QueryService(serviceName, &status, &pid)) return 1;

    StatusRecord record{};
    bool known = ReadStatusRecord(&record);
    // One look at the system serves every process of the record; without it
    // each is opened.
    std::vector<os::RunningProcess> listed;
    const std::vector<os::RunningProcess>* running = os::GetRunningProcesses(&listed) ? &listed : nullptr;
    bool sameRun = known && record.servicePid == pid;
    Probe service = ProbeProcess(pid, sameRun ? record.serviceStart : 0, running);
    ServiceView serviceView{serviceName, status.dwCurrentState, pid, ServiceIsUp(status.dwCurrentState, pid != 0 && Lives(service))};
    bool writerAlive =
        sameRun ? Lives(service) : known && Lives(ProbeProcess(record.servicePid, record.serviceStart, running));

    std::vector<SlotView> slots;
    std::vector<SlotShown> states;
    uint64_t now = os::GetSystemTimeAsFileTime();
    for (const SlotEntry& entry : record.slots) {
        slots.push_back(ViewOf(entry, writerAlive, now, running));
        states.push_back(slots.back().state);
    }
    std::string text = form == Form::Json         ? FormatJson(serviceView, known ? &slots : nullptr)
                       : form == Form::Prometheus ? FormatPrometheus(serviceView, slots)
                                                  : FormatTable(serviceView, known ? &slots : nullptr);
    os::WriteStandardOutput(text.data(), text.size());
    return StatusExitCode(serviceView.up, known, states);
}
