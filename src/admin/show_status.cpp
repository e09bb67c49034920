// "-s": the service as the manager reports it, and every slot of the status
// file checked against the live system, with the slots the INI configures
// that the file does not know. Writes nothing to the log and needs no
// administrator: the manager is opened to connect, the service to query its
// status, and processes to read their times and exit codes.
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "admin/admin.h"
#include "admin/status_file.h"
#include "config/config.h"
#include "config/host_files.h"
#include "config/slot_rules.h"
#include "paths/paths.h"
#include "status/status_forms.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/publishing/slot_look.h"

namespace {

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

bool Lives(const ProcessProbe& probe) { return probe.liveness == Liveness::Alive || probe.liveness == Liveness::Unknown; }

enum class Query { Done, NotInstalled, Failed };

// The manager's view of the service, or why there is none, said.
Query QueryService(const char* serviceName, os::ServiceStatus* status, uint32_t* pid) {
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        SayFailure("OpenSCManager", os::GetLastError());
        return Query::Failed;
    }
    os::Handle service = os::OpenServiceA(manager, serviceName, os::SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        uint32_t error = os::GetLastError();
        bool missing = error == os::ERROR_SERVICE_DOES_NOT_EXIST;
        if (missing) {
            Say(std::string("Service ") + serviceName + " is not installed");
            SayDefaultServiceName(serviceName, true);
        } else {
            SayFailure("OpenService", error);
        }
        os::CloseServiceHandle(manager);
        return missing ? Query::NotInstalled : Query::Failed;
    }
    int queried = os::QueryServiceStatusEx(service, status, pid);
    if (!queried) SayFailure("QueryServiceStatusEx", os::GetLastError());
    CloseManagerAndService(manager, service);
    return queried ? Query::Done : Query::Failed;
}

// The command line of every slot that the INI configures, by slot, from the
// one read of it that serves the whole command (settings). The INI is meant
// for administrators only: one that cannot be read is said, and only the
// status file's slots are shown. A missing INI configures nothing, as every
// lookup then says.
std::map<int, std::string> ConfiguredSlots(const ConfigSnapshot& settings) {
    std::map<int, std::string> configured;
    if (settings.readError != 0) {
        Say(std::string("Cannot read the INI ") + IniPath + ", error code = " + std::to_string(settings.readError) +
            ": only the slots of the status file are shown");
        return configured;
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        char section[TextRoom], commandLine[TextRoom];
        FormatSlotSection(slot, section);
        SnapshotText(settings, section, "CommandLine", commandLine);
        if (IsConfiguredCommandLine(commandLine)) configured.emplace(slot, commandLine);
    }
    return configured;
}

// The "MetricsFile" is replaced right after the status file, and a failed
// replacement is tried again within a second: one older than the status file
// by more than that has not been replaced, and a collector reads stale
// figures from it. Said, as the service's log says why.
constexpr uint64_t MetricsLagFileTime = 2 * 10000000ull;  // 2 s as FILETIME

void SayStaleMetrics(const StatusRecord& record, const ConfigSnapshot& settings) {
    char value[TextRoom];
    SnapshotText(settings, "Settings", "MetricsFile", value);
    if (value[0] == '\0' || IsDriveRelative(value)) return;
    std::string path = AbsolutePath(FolderOf(ModulePath), value);
    os::FileAttributeData data{};
    if (!os::GetFileAttributesExA(path.c_str(), &data)) {
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND)
            Say("The metrics file " + path + " is missing: the service has not written it");
        return;
    }
    if (data.ftLastWriteTime + MetricsLagFileTime >= record.writtenAt) return;
    uint64_t seconds = (record.writtenAt - data.ftLastWriteTime) / 10000000ull;
    Say("The metrics file " + path + " is " + std::to_string(seconds) +
        " s older than the status file: the service has not replaced it");
}

SlotView ViewOf(const SlotEntry& entry, bool writerAlive, uint64_t now, const std::vector<os::RunningProcess>* running,
               const ConfigSnapshot& settings) {
    SlotLook look = LookAtSlot(entry, writerAlive, running, settings);
    SlotView view = SlotViewOf(entry, look.state, look.exitCodeSeen, now, LaunchQuotes(entry.commandLine.c_str()));
    os::SystemTime local{};
    int offset = 0;
    if (entry.pid != 0 && entry.launchTime != 0 && os::LocalTimeOf(entry.launchTime, &local, &offset))
        view.started = IsoLocalTime(local, offset);
    if (view.nextPlannedMilliseconds && os::LocalTimeOf(entry.nextPlannedTime, &local, &offset))
        view.nextPlanned = IsoLocalTime(local, offset);
    // What a program uses is read now, from the program and the processes it
    // started: this process holds no handle of the service's to its job.
    ProgramFigures figures{};
    bool runs = look.state == SlotShown::Running || look.state == SlotShown::Starting;
    if (runs && running != nullptr && entry.pid != 0 &&
        ReadProgramTreeFigures(entry.pid, entry.launchTime, *running, &figures))
        view.figures = SlotFigures{figures.memoryBytes,
                                   figures.cpuKnown ? std::optional<uint64_t>(figures.cpuTime / 10000) : std::nullopt,
                                   figures.capped};
    return view;
}

// One look at the system's running processes, taken on a thread of its own
// while the manager answers the query: under Wine the manager's round trip
// takes about 9 ms and the look about 7 (some 130 processes), and neither
// waits for the other.
struct ProcessListing {
    std::vector<os::RunningProcess> processes;
    bool listed;
};

void ListRunningProcesses(void* listing) {
    auto* into = static_cast<ProcessListing*>(listing);
    into->listed = os::GetRunningProcesses(&into->processes) != 0;
}

// The look taken, on its thread or, when no thread can be made, here.
void FinishListing(os::Handle lister, ProcessListing* listing) {
    if (lister == nullptr) {
        ListRunningProcesses(listing);
        return;
    }
    os::WaitForSingleObject(lister, os::INFINITE);
    os::CloseHandle(lister);
}

// The table fits the console it is shown in, a column short of its width
// (a line that fills the width wraps on its own); elsewhere it is cut nowhere.
size_t TableColumns() {
    uint32_t columns = 0;
    return os::GetConsoleColumns(&columns) && columns > 1 ? columns - 1 : 0;
}

}  // namespace

static int ShowStatusFrom(const char* serviceName, const char* formName, const ConfigSnapshot& settings);

int ShowStatus(const char* serviceName, const char* formName) {
    ConfigSnapshot settings;
    uint32_t error;
    ReadConfigSnapshot(&settings, &error);
    return ShowStatus(serviceName, formName, &settings);
}

int ShowStatus(const char* serviceName, const char* formName, ConfigSnapshot* settings) {
    int status = ShowStatusFrom(serviceName, formName, *settings);
    ForgetConfigSnapshot(settings);
    return status;
}

static int ShowStatusFrom(const char* serviceName, const char* formName, const ConfigSnapshot& settings) {
    Form form;
    if (!ReadForm(formName, &form)) {
        Say(std::string("Unknown form '") + formName + "': use -s, -s json or -s prom");
        return 1;
    }
    // The status file is read before the look at the processes begins, so
    // that every program it names was launched before the look; quietly, as
    // a service that is not installed says nothing of it.
    StatusRecord record{};
    std::string noStatus;
    bool known = ReadStatusFile(&record, &noStatus);
    ProcessListing listing{{}, false};
    os::Handle lister = os::CreateThread(ListRunningProcesses, &listing);
    os::ServiceStatus status{};
    uint32_t pid = 0;
    Query query = QueryService(serviceName, &status, &pid);
    FinishListing(lister, &listing);
    if (query == Query::Failed) return 1;
    if (query == Query::NotInstalled) {
        // A monitor reads a service that is down, not an empty text.
        ServiceView missing{serviceName, os::SERVICE_STOPPED, 0, false, false};
        std::vector<SlotView> none;
        std::string text = form == Form::Json         ? FormatJson(missing, &none)
                           : form == Form::Prometheus ? FormatPrometheus(missing, none, QUORVANE_VERSION, std::nullopt)
                                                      : std::string();
        if (!text.empty()) os::WriteStandardOutput(text.data(), text.size());
        return 1;
    }

    if (!known) SayWhyNoStatus(noStatus);
    std::map<int, std::string> configured = ConfiguredSlots(settings);
    if (known && settings.readError == 0) SayStaleMetrics(record, settings);
    // One look at the system serves every process of the record; without it
    // each is opened.
    const std::vector<os::RunningProcess>* running = listing.listed ? &listing.processes : nullptr;
    bool sameRun = known && record.servicePid == pid;
    ProcessProbe service = ProbeProcess(pid, sameRun ? record.serviceStart : 0, running);
    ServiceView serviceView{serviceName, status.dwCurrentState, pid, ServiceIsUp(status.dwCurrentState, pid != 0 && Lives(service))};
    serviceView.processGone = pid != 0 && !Lives(service);
    bool writerAlive =
        sameRun ? Lives(service) : known && Lives(ProbeProcess(record.servicePid, record.serviceStart, running));

    // The slots the status file knows and, among them in slot order, those
    // that the INI configures besides: not launched (yet), so empty.
    std::vector<SlotView> slots;
    uint64_t now = os::GetSystemTimeAsFileTime();
    size_t next = 0;
    for (int slot = 0; known && slot < SlotCount; ++slot) {
        if (next < record.slots.size() && record.slots[next].slot == slot)
            slots.push_back(ViewOf(record.slots[next++], writerAlive, now, running, settings));
        else if (configured.count(slot) != 0)
            slots.push_back(ConfiguredSlotView(slot, configured[slot]));
    }
    std::optional<uint64_t> published = known ? std::optional<uint64_t>(UnixSeconds(record.writtenAt)) : std::nullopt;
    std::string text = form == Form::Json         ? FormatJson(serviceView, known ? &slots : nullptr)
                       : form == Form::Prometheus ? FormatPrometheus(serviceView, slots, QUORVANE_VERSION, published)
                                                  : FormatTable(serviceView, known ? &slots : nullptr, TableColumns());
    os::WriteStandardOutput(text.data(), text.size());
    return StatusExitCodeOf(serviceView, known ? &slots : nullptr);
}
