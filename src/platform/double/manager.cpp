// The double's Service Control Manager as the administration commands see it:
// a database of services keyed by name without regard to case, each stopped
// or running, a stop taking effect at once or after some status queries.
#include <cstring>

#include "platform/double/double_state.h"

using namespace fake::detail;

// The entry behind an open service handle; a fault when the handle is not one.
static ServiceEntry* ServiceOf(State& s, os::Handle handle, const char* call) {
    // The handle holds the folded name and not a pointer to the entry, so each call finds whatever
    // entry stands under that name now. A deleted service is still found, as its entry stays in
    // the map; callers that care test the deleted flag.
    HandleInfo* info = UseHandle(s, handle, HandleKind::Service, call);
    if (info == nullptr) return nullptr;
    auto found = s.services.find(info->service);
    return found == s.services.end() ? nullptr : &found->second;
}

// Gives the name for the record of a call, which is written before the handle is checked. It reads
// the map directly instead of through UseHandle, so a bad handle is left for ServiceOf to deal
// with, and a closed service handle can still be named.
static std::string NameOf(State& s, os::Handle handle) {
    auto found = s.handles.find(handle);
    if (found == s.handles.end() || found->second.kind != HandleKind::Service) return "(unknown)";
    auto service = s.services.find(found->second.service);
    return service == s.services.end() ? "(unknown)" : service->second.record.name;
}

// Clears the whole record first, so fields not set here read as 0. A stopped service thereby shows
// no accepted controls.
static void Fill(const ServiceEntry& entry, os::ServiceStatus* status) {
    *status = os::ServiceStatus{};
    status->dwServiceType = entry.record.serviceType;
    status->dwCurrentState = entry.record.state;
    if (entry.record.state != os::SERVICE_STOPPED)
        status->dwControlsAccepted = os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_PAUSE_CONTINUE;
}

static constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;

// The codes that a client may send: stop, pause, continue, interrogate, the
// ones the manager passes on only when the service accepts them (6 to 10,
// which ours never does), and the user-defined 128 to 255. As measured under
// Wine: the client refuses any other code with 87 whatever the service's
// state, a stopped service refuses the rest with 1062, a running one 6 to 10
// with 1052.
static bool Sendable(uint32_t control) {
    // For example, 4, 128 and 255 pass, while 0, 5, 11, 127 and 256 do not.
    return (control >= 1 && control <= 10 && control != 5) || (control >= 128 && control <= 255);
}
// Means something just for codes that Sendable let through: 0 and 5 are not sorted out here, and 0
// would even pass. What this refuses among the sendable ones is 6 to 10.
static bool AcceptedByService(uint32_t control) { return control <= 4 || control >= 128; }

namespace os {

// Machine, database and access are recorded for a test to check, but they do not affect the
// result.
Handle OpenSCManagerA(const char* machineName, const char* databaseName, uint32_t desiredAccess) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "OpenSCManagerA machine=%s database=%s access=0x%x", Text(machineName).c_str(),
           Text(databaseName).c_str(), desiredAccess);
    if (ScriptedToFail(s, "OpenSCManagerA")) return nullptr;
    return OpenHandle(s, HandleKind::Manager, "manager");
}

// Opens a service by name in any case. A deleted one counts as missing here, though handles opened
// earlier still reach its entry.
Handle OpenServiceA(Handle manager, const char* serviceName, uint32_t desiredAccess) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "OpenServiceA %s access=0x%x", Text(serviceName).c_str(), desiredAccess);
    if (ScriptedToFail(s, "OpenServiceA")) return nullptr;
    // A missing name is answered with the same error as a bad manager handle.
    if (UseHandle(s, manager, HandleKind::Manager, "OpenServiceA") == nullptr || serviceName == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto found = s.services.find(Folded(serviceName));
    if (found == s.services.end() || found->second.record.deleted) {
        FailWith(s, ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // The label keeps the caller's spelling, while the last argument is the folded key by which
    // ServiceOf and NameOf find the entry again.
    return OpenHandle(s, HandleKind::Service, std::string("service ") + serviceName, 0, found->first);
}

// A list of texts each ended by a null, the list by a second one.
static std::vector<std::string> Names(const char* list) {
    std::vector<std::string> names;
    // Each step jumps over a text and its null, and an empty text ends the list: "a\0b\0\0" gives
    // a and b. A null list and an empty one both give no names, so the caller has to tell them
    // apart itself where that matters.
    for (const char* at = list; at != nullptr && *at != '\0'; at += std::strlen(at) + 1) names.emplace_back(at);
    return names;
}

static std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    // The comma depends on there being text already, so a and b become "a,b" with none in front.
    // Names yields no empty names, which would upset this.
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// Adds a stopped service under its folded name and returns an open handle to it. A name in use is
// refused, but one whose service was deleted can be taken again.
Handle CreateServiceA(Handle manager, const char* serviceName, const char* displayName,
                      uint32_t desiredAccess, uint32_t serviceType, uint32_t startType,
                      uint32_t errorControl, const char* binaryPathName, const char* loadOrderGroup,
                      uint32_t* tagId, const char* dependencies, const char* serviceStartName,
                      const char* password) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The password is recorded just as given or not, so its text stays out of the record. The
    // strings made for the arguments live until the call ends, which is what keeps their c_str
    // pointers valid.
    Record(s,
           "CreateServiceA %s display=%s access=0x%x type=0x%x start=%u error=%u path=%s group=%s "
           "tag=%s dependencies=%s account=%s password=%s",
           Text(serviceName).c_str(), Text(displayName).c_str(), desiredAccess, serviceType, startType,
           errorControl, Text(binaryPathName).c_str(), Text(loadOrderGroup).c_str(),
           tagId ? "given" : "(null)", dependencies ? Joined(Names(dependencies)).c_str() : "(null)",
           Text(serviceStartName).c_str(),
           password ? "given" : "(null)");
    if (ScriptedToFail(s, "CreateServiceA")) return nullptr;
    if (UseHandle(s, manager, HandleKind::Manager, "CreateServiceA") == nullptr || serviceName == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string key = Folded(serviceName);
    auto found = s.services.find(key);
    // An entry marked deleted does not stand in the way; the assignment below overwrites it.
    if (found != s.services.end() && !found->second.record.deleted) {
        FailWith(s, ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    // Starts from an empty entry, so nothing of a deleted service of the same name, such as its
    // start count or its controls, carries over.
    ServiceEntry entry{};
    entry.record.name = serviceName;
    entry.record.displayName = Text(displayName);
    entry.record.desiredAccess = desiredAccess;
    entry.record.serviceType = serviceType;
    entry.record.startType = startType;
    entry.record.errorControl = errorControl;
    entry.record.binaryPath = Text(binaryPathName);
    // One flag for five optional arguments: it is true when all of them are null, and a single one
    // given makes it false.
    entry.record.noGroupTagDependenciesAccountPassword = loadOrderGroup == nullptr && tagId == nullptr &&
                                                         dependencies == nullptr &&
                                                         serviceStartName == nullptr && password == nullptr;
    entry.record.dependencies = Names(dependencies);
    entry.record.state = SERVICE_STOPPED;
    // The entry is copied into the map before the handle is opened, so the handle's key leads to
    // it from the start.
    s.services[key] = entry;
    return OpenHandle(s, HandleKind::Service, std::string("service ") + serviceName, 0, key);
}

// Marks the entry and keeps it, so that Service can still show its record to a test. From then on
// OpenServiceA and EnumServicesStatusExA pass it over and CreateServiceA may replace it; its state
// is not touched, so a running service stays running.
int DeleteService(Handle service) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "DeleteService %s", NameOf(s, service).c_str());
    if (ScriptedToFail(s, "DeleteService")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "DeleteService");
    if (entry == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // Reached through a handle opened before the first deletion, as OpenServiceA gives none
    // afterwards.
    if (entry->record.deleted) {
        FailWith(s, ERROR_SERVICE_MARKED_FOR_DELETE);
        return 0;
    }
    entry->record.deleted = true;
    return 1;
}

// The order of the checks decides which error a caller sees: handle and status record, then the
// code itself, then the service's state, and last whether the service accepts the code.
int ControlService(Handle service, uint32_t control, ServiceStatus* status) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ControlService %s code=%u", NameOf(s, service).c_str(), control);
    if (ScriptedToFail(s, "ControlService")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "ControlService");
    if (entry == nullptr || status == nullptr) {
        if (status == nullptr) AddFault(s, "ControlService without a status record");
        // With both a bad handle and no status record, the handle's error is the one given.
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Tested before the state, so code 11 gives the parameter error even for a stopped service,
    // whereas code 6 gives it the not active error.
    if (!Sendable(control)) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    fake::ServiceRecord& record = entry->record;
    if (record.state == SERVICE_STOPPED) {
        FailWith(s, ERROR_SERVICE_NOT_ACTIVE);
        return 0;
    }
    // While a stop is pending every further control is refused, a second stop included, so the
    // count of polls cannot be started afresh.
    if (record.state == SERVICE_STOP_PENDING) {
        FailWith(s, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        return 0;
    }
    if (!AcceptedByService(control)) {
        FailWith(s, ERROR_INVALID_SERVICE_CONTROL);
        return 0;
    }
    // Keeps just the controls that passed all the checks, in the order they came. Pause and
    // continue are listed here too but leave the state as it is; a stop alone changes it.
    record.controls.push_back(control);
    if (control == SERVICE_CONTROL_STOP) {
        // With stopPendingPolls at 0 the service is stopped at once; with 2 it is pending until
        // QueryServiceStatus has counted the polls down.
        entry->pendingPolls = entry->setup.stopPendingPolls;
        record.state = entry->pendingPolls > 0 ? SERVICE_STOP_PENDING : SERVICE_STOPPED;
    }
    Fill(*entry, status);
    // Plays a reply lost on the way: the stop has been recorded and has taken effect, yet the call
    // fails. A caller has to query the state to learn that the service is stopping.
    if (control == SERVICE_CONTROL_STOP && entry->setup.loseStopReply) {
        FailWith(s, ERROR_BROKEN_PIPE);
        return 0;
    }
    return 1;
}

// Starts a stopped service, which is running at once without a pending state in between.
int StartServiceA(Handle service, uint32_t argc, const char* const* argv) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string texts = argv ? "" : "(null)";
    // The record joins all arguments with a bar, so a and b show as "a|b", including those after
    // an empty one that the service itself is not given.
    for (uint32_t i = 0; argv && i < argc; ++i) texts += (i ? "|" : "") + Text(argv[i]);
    Record(s, "StartServiceA %s argc=%u argv=%s", NameOf(s, service).c_str(), argc, texts.c_str());
    if (ScriptedToFail(s, "StartServiceA")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "StartServiceA");
    // A null argv is fine with a count of 0. With a higher count it is a fault, and the check has
    // to come before argv is read below.
    if (entry == nullptr || (argc > 0 && argv == nullptr)) {
        if (entry) AddFault(s, "StartServiceA with a count but no arguments");
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    fake::ServiceRecord& record = entry->record;
    // A service whose stop is still pending is refused as well, with the same error as a running
    // one.
    if (record.state != SERVICE_STOPPED) {
        FailWith(s, ERROR_SERVICE_ALREADY_RUNNING);
        return 0;
    }
    record.state = SERVICE_RUNNING;
    ++record.startCount;
    // The service is given them up to the first empty one, as under Wine.
    record.startArguments.clear();
    // With the three arguments a, an empty text and b, a alone is kept; a null pointer ends the
    // list in the same way. The list was cleared first, so arguments of an earlier start do not
    // linger.
    for (uint32_t i = 0; i < argc && argv[i] != nullptr && argv[i][0] != '\0'; ++i)
        record.startArguments.push_back(argv[i]);
    return 1;
}

// Reports the state and also moves a pending stop forward, so each successful call counts.
// QueryServiceStatusEx reports the same state without moving it.
int QueryServiceStatus(Handle service, ServiceStatus* status) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "QueryServiceStatus %s", NameOf(s, service).c_str());
    if (ScriptedToFail(s, "QueryServiceStatus")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "QueryServiceStatus");
    if (entry == nullptr || status == nullptr) {
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // The count is compared before it is lowered. From 2, the first two queries report a pending
    // stop and leave 1 and 0, and the third finds 0 and reports the service stopped. The state is
    // tested first, so the count is left alone outside a pending stop.
    if (entry->record.state == SERVICE_STOP_PENDING && entry->pendingPolls-- <= 0)
        entry->record.state = SERVICE_STOPPED;
    Fill(*entry, status);
    return 1;
}

// One of three overloads told apart by the type of info, this one for failure actions. The level
// must still match that type, or the call is a fault.
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceFailureActions* info) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string actions;
    // Writes each action as type/delay, so two of type 1 after 5000 show as "1/5000,1/5000". A
    // count without an array is passed over here, as the record is made before the check below
    // refuses it.
    for (uint32_t i = 0; info != nullptr && info->lpsaActions != nullptr && i < info->cActions; ++i)
        actions += (i ? "," : "") + std::to_string(info->lpsaActions[i].Type) + "/" +
                   std::to_string(info->lpsaActions[i].Delay);
    Record(s, "ChangeServiceConfig2A %s level=%u reset=%u reboot=%s command=%s actions=%s", NameOf(s, service).c_str(),
           infoLevel, info ? info->dwResetPeriod : 0u, info ? Text(info->lpRebootMsg).c_str() : "(null)",
           info ? Text(info->lpCommand).c_str() : "(null)", actions.c_str());
    if (ScriptedToFail(s, "ChangeServiceConfig2A")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "ChangeServiceConfig2A");
    if (entry == nullptr || info == nullptr || infoLevel != SERVICE_CONFIG_FAILURE_ACTIONS ||
        (info->cActions > 0 && info->lpsaActions == nullptr)) {
        if (entry) AddFault(s, "ChangeServiceConfig2A without failure actions");
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // For the reboot message and the command, the record keeps just whether each was given; their
    // texts can be read in the call's record above.
    fake::ServiceRecord::FailureActions kept{info->dwResetPeriod, {}, info->lpRebootMsg != nullptr,
                                             info->lpCommand != nullptr};
    // Copies the actions, as the array belongs to the caller and may be gone after the call. A
    // count of 0 leaves an empty list, which replaces the earlier one.
    kept.actions.assign(info->lpsaActions, info->lpsaActions + info->cActions);
    entry->record.failureActions = kept;
    return 1;
}

// Changes the fields that are given and leaves the rest: SERVICE_NO_CHANGE keeps a number, a null
// pointer keeps a text or list.
int ChangeServiceConfigA(Handle service, uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, uint32_t* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password,
                         const char* displayName) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ChangeServiceConfigA %s type=0x%x start=0x%x error=0x%x dependencies=%s display=%s",
           NameOf(s, service).c_str(), serviceType, startType, errorControl,
           dependencies ? Joined(Names(dependencies)).c_str() : "(null)", Text(displayName).c_str());
    if (ScriptedToFail(s, "ChangeServiceConfigA")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "ChangeServiceConfigA");
    if (entry == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // A fault for the test to see, not a failure: the call goes on, and the values of these five
    // are not stored.
    if (binaryPathName || loadOrderGroup || tagId || serviceStartName || password)
        AddFault(s, "ChangeServiceConfigA of a field the system never changes");
    // A handle opened before the deletion still finds the entry, so the flag has to be tested here
    // before anything is changed.
    if (entry->record.deleted) {
        FailWith(s, ERROR_SERVICE_MARKED_FOR_DELETE);
        return 0;
    }
    fake::ServiceRecord& record = entry->record;
    if (serviceType != SERVICE_NO_CHANGE) record.serviceType = serviceType;
    if (startType != SERVICE_NO_CHANGE) record.startType = startType;
    if (errorControl != SERVICE_NO_CHANGE) record.errorControl = errorControl;
    // An empty list differs from a null one: it takes away all dependencies, while null keeps
    // them.
    if (dependencies != nullptr) record.dependencies = Names(dependencies);
    if (displayName != nullptr) record.displayName = displayName;
    Succeeded();
    return 1;
}

// The overload for the description. A missing record is an error, while a record whose text is
// null is a valid call that changes nothing.
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDescription* info) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ChangeServiceConfig2A %s level=%u description=%s", NameOf(s, service).c_str(), infoLevel,
           info ? Text(info->lpDescription).c_str() : "(no record)");
    if (ScriptedToFail(s, "ChangeServiceConfig2A")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "ChangeServiceConfig2A");
    if (entry == nullptr || info == nullptr || infoLevel != SERVICE_CONFIG_DESCRIPTION) {
        if (entry) AddFault(s, "ChangeServiceConfig2A without a description record");
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Null leaves it as it is; an empty text removes it.
    if (info->lpDescription != nullptr) {
        // Resetting leaves no description at all, so a removed one reads the same as one that was
        // never set, not as an empty text.
        if (info->lpDescription[0] == '\0')
            entry->record.description.reset();
        else
            entry->record.description = info->lpDescription;
    }
    Succeeded();
    return 1;
}

// The overload for the delayed start.
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Shows -1 when no record was passed, which sets that apart from a flag of 0.
    Record(s, "ChangeServiceConfig2A %s level=%u delayed=%d", NameOf(s, service).c_str(), infoLevel,
           info ? info->fDelayedAutostart : -1);
    if (ScriptedToFail(s, "ChangeServiceConfig2A")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "ChangeServiceConfig2A");
    if (entry == nullptr || info == nullptr || infoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
        if (entry) AddFault(s, "ChangeServiceConfig2A without a delayed start record");
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Any value other than 0 turns the delay on, and QueryServiceConfig2A gives it back as 1.
    entry->record.delayedAutoStart = info->fDelayedAutostart != 0;
    Succeeded();
    return 1;
}

// Reads back what the delayed start overload of ChangeServiceConfig2A stored. Wrong arguments fail
// with the same errors as there, but this call adds no fault of its own for them.
int QueryServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "QueryServiceConfig2A %s level=%u", NameOf(s, service).c_str(), infoLevel);
    if (ScriptedToFail(s, "QueryServiceConfig2A")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "QueryServiceConfig2A");
    if (entry == nullptr || info == nullptr || infoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    info->fDelayedAutostart = entry->record.delayedAutoStart ? 1 : 0;
    Succeeded();
    return 1;
}

// Every service not deleted whose type is one of serviceType's and whose
// state serviceState takes, in the order of their names, as the manager
// lists them.
int EnumServicesStatusExA(Handle manager, uint32_t serviceType, uint32_t serviceState,
                          std::vector<std::string>* names) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "EnumServicesStatusExA type=0x%x state=%u", serviceType, serviceState);
    // Cleared before the first way out, so a failed call leaves an empty list and not the names of
    // an earlier one. The caller must pass a list, as names is used without a test.
    names->clear();
    if (ScriptedToFail(s, "EnumServicesStatusExA")) return 0;
    if (UseHandle(s, manager, HandleKind::Manager, "EnumServicesStatusExA") == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    constexpr uint32_t SERVICE_INACTIVE = 2;
    for (const auto& [key, entry] : s.services) {
        // A service whose stop is pending still counts as active; it becomes inactive once it is
        // stopped.
        bool active = entry.record.state != SERVICE_STOPPED;
        // serviceState is a set of bits, so a caller asking for active and inactive together gets
        // both kinds.
        bool wanted = (serviceState & (active ? SERVICE_ACTIVE : SERVICE_INACTIVE)) != 0;
        // One bit in common with serviceType is enough. The name is given as it was spelled when
        // the service was added, not as the folded key.
        if (!entry.record.deleted && (entry.record.serviceType & serviceType) != 0 && wanted)
            names->push_back(entry.record.name);
    }
    Succeeded();
    return 1;
}

// Gives the program path alone out of the service's configuration. On failure the buffer is left
// untouched.
int QueryServiceConfigA(Handle service, char* binaryPath, uint32_t size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "QueryServiceConfigA %s", NameOf(s, service).c_str());
    if (ScriptedToFail(s, "QueryServiceConfigA")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "QueryServiceConfigA");
    if (entry == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string& path = entry->record.binaryPath;
    // The ending null needs room too: a path of 10 characters fails with a size of 10 and fits
    // with 11.
    if (path.size() >= size) {
        FailWith(s, 122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    // The added 1 copies the null that c_str guarantees after the text.
    std::memcpy(binaryPath, path.c_str(), path.size() + 1);
    Succeeded();
    return 1;
}

// Gives the state together with the process id. Both pointers are needed, and the process id is 0
// for a stopped service; while a stop is pending it is still the one from the service's setup.
int QueryServiceStatusEx(Handle service, ServiceStatus* status, uint32_t* processId) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "QueryServiceStatusEx %s", NameOf(s, service).c_str());
    if (ScriptedToFail(s, "QueryServiceStatusEx")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "QueryServiceStatusEx");
    if (entry == nullptr || status == nullptr || processId == nullptr) {
        FailWith(s, entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    Fill(*entry, status);
    *processId = entry->record.state == SERVICE_STOPPED ? 0 : entry->setup.processId;
    return 1;
}

// One call closes manager and service handles alike, as on Windows, so both kinds are passed on as
// acceptable.
int CloseServiceHandle(Handle object) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return CloseKnownHandle(s, object, {HandleKind::Manager, HandleKind::Service}, "CloseServiceHandle");
}

// Turns a security text into a descriptor handle. The text is not parsed: the handle carries it as
// it is, in the field where a service handle has its key, and SetServiceObjectSecurity takes it
// from there.
int ConvertStringSecurityDescriptorToSecurityDescriptorA(const char* text, uint32_t revision,
                                                         Handle* descriptor, uint32_t* size) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "ConvertStringSecurityDescriptorToSecurityDescriptorA %s revision=%u", Text(text).c_str(),
           revision);
    if (ScriptedToFail(s, "ConvertStringSecurityDescriptorToSecurityDescriptorA")) return 0;
    if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    *descriptor = OpenHandle(s, HandleKind::Descriptor, "descriptor", 0, text);
    // The size is optional and counts the characters of the text without its ending null.
    if (size != nullptr) *size = static_cast<uint32_t>(std::string(text).size());
    return 1;
}

// Stores the descriptor's text and the information flags in the service's record, where a test can
// read them through Service.
int SetServiceObjectSecurity(Handle service, uint32_t securityInformation, Handle descriptor) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "SetServiceObjectSecurity %s information=0x%x", NameOf(s, service).c_str(), securityInformation);
    if (ScriptedToFail(s, "SetServiceObjectSecurity")) return 0;
    ServiceEntry* entry = ServiceOf(s, service, "SetServiceObjectSecurity");
    // Both handles are looked up before either result is tested, so a call with two bad ones has
    // each of them checked.
    HandleInfo* text = UseHandle(s, descriptor, HandleKind::Descriptor, "SetServiceObjectSecurity");
    if (entry == nullptr || text == nullptr) {
        FailWith(s, ERROR_INVALID_HANDLE);
        return 0;
    }
    // For a descriptor handle this field holds the security text, not the name of a service.
    entry->record.security = text->service;
    entry->record.securityInformation = securityInformation;
    return 1;
}

}  // namespace os

namespace fake {

// Puts a service into the database directly, without a recorded call or a handle. An entry of the
// same folded name is replaced, whether deleted or not. What is not set here keeps its empty start
// value.
void AddService(const std::string& name, const ServiceSetup& setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ServiceEntry entry{};
    entry.record.name = name;
    entry.record.displayName = name;
    entry.record.serviceType = os::SERVICE_WIN32_OWN_PROCESS;
    entry.record.binaryPath = setup.binaryPath;
    entry.record.state = setup.running ? os::SERVICE_RUNNING : os::SERVICE_STOPPED;
    entry.setup = setup;
    s.services[Folded(name)] = entry;
}

// Returns a copy made under the lock, so the caller can read it while other threads go on; later
// changes do not show in it. A deleted service is still returned, with its deleted flag set, until
// another takes its name.
std::optional<ServiceRecord> Service(const std::string& name) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.services.find(Folded(name));
    if (found == s.services.end()) return std::nullopt;
    return found->second.record;
}

}  // namespace fake
