// The administrator's side of the Service Control Manager, and the security
// descriptors it is given.
#include "platform/platform.h"

#include <windows.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>

// Carries service administration calls from the os seam to the platform's ANSI functions. A
// manager handle from OpenSCManagerA is what OpenServiceA and CreateServiceA take; the service
// handles they return go to the configuration, control and query calls, and both kinds end in
// CloseServiceHandle. Results come back as the platform gave them, with zero or null for failure
// and the reason in the last error. Records are either cast in place, which relies on matching
// layouts, or filled through a local and copied out on success.
static SC_HANDLE Sc(os::Handle handle) { return static_cast<SC_HANDLE>(handle); }

// The seam's records are passed to the platform as they are.
static_assert(sizeof(os::ScAction) == sizeof(SC_ACTION));
static_assert(sizeof(os::ServiceFailureActions) == sizeof(SERVICE_FAILURE_ACTIONSA));
// Equal sizes would not reveal two fields that had changed places, so the count and the array
// pointer that the platform follows are pinned by offset as well.
static_assert(offsetof(os::ServiceFailureActions, cActions) == offsetof(SERVICE_FAILURE_ACTIONSA, cActions));
static_assert(offsetof(os::ServiceFailureActions, lpsaActions) ==
              offsetof(SERVICE_FAILURE_ACTIONSA, lpsaActions));
static_assert(sizeof(os::ServiceDescription) == sizeof(SERVICE_DESCRIPTIONA));
static_assert(sizeof(os::ServiceDelayedAutoStartInfo) == sizeof(SERVICE_DELAYED_AUTO_START_INFO));

namespace os {

Handle OpenSCManagerA(const char* machineName, const char* databaseName, uint32_t desiredAccess) {
    return ::OpenSCManagerA(machineName, databaseName, desiredAccess);
}

Handle OpenServiceA(Handle manager, const char* serviceName, uint32_t desiredAccess) {
    return ::OpenServiceA(Sc(manager), serviceName, desiredAccess);
}

Handle CreateServiceA(Handle manager, const char* serviceName, const char* displayName,
                      uint32_t desiredAccess, uint32_t serviceType, uint32_t startType,
                      uint32_t errorControl, const char* binaryPathName,
                      const char* loadOrderGroup, uint32_t* tagId, const char* dependencies,
                      const char* serviceStartName, const char* password) {
    // DWORD and uint32_t are distinct types of the same width, so the tag is received in a local
    // instead of through a cast pointer.
    DWORD tag = 0;
    SC_HANDLE service = ::CreateServiceA(Sc(manager), serviceName, displayName, desiredAccess,
                                         serviceType, startType, errorControl, binaryPathName,
                                         loadOrderGroup, tagId != nullptr ? &tag : nullptr,
                                         dependencies, serviceStartName, password);
    // On failure the caller's tag keeps its old value.
    if (service != nullptr && tagId != nullptr) *tagId = tag;
    return service;
}

// This only marks the service for deletion: the manager removes it once it has stopped and every
// open handle to it is closed.
int DeleteService(Handle service) { return ::DeleteService(Sc(service)); }

int ControlService(Handle service, uint32_t control, ServiceStatus* status) {
    // The cast relies on the ServiceStatus layout assertions in service.cpp.
    return ::ControlService(Sc(service), control, reinterpret_cast<SERVICE_STATUS*>(status));
}

int StartServiceA(Handle service, uint32_t argc, const char* const* argv) {
    return ::StartServiceA(Sc(service), argc, const_cast<const char**>(argv));
}

int QueryServiceStatus(Handle service, ServiceStatus* status) {
    return ::QueryServiceStatus(Sc(service), reinterpret_cast<SERVICE_STATUS*>(status));
}

// A null string or SERVICE_NO_CHANGE leaves that setting as it is, and a null tagId keeps the
// existing tag.
int ChangeServiceConfigA(Handle service, uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, uint32_t* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password,
                         const char* displayName) {
    DWORD tag = 0;
    BOOL ok = ::ChangeServiceConfigA(Sc(service), serviceType, startType, errorControl, binaryPathName,
                                     loadOrderGroup, tagId != nullptr ? &tag : nullptr, dependencies,
                                     serviceStartName, password, displayName);
    if (ok && tagId != nullptr) *tagId = tag;
    return ok;
}

// The overloads differ only in the record they accept. The platform reads the record according to
// infoLevel, so the caller must pass the level that belongs to its type.
int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceFailureActions* info) {
    return ::ChangeServiceConfig2A(Sc(service), infoLevel, info);
}

int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDescription* info) {
    return ::ChangeServiceConfig2A(Sc(service), infoLevel, info);
}

int ChangeServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info) {
    return ::ChangeServiceConfig2A(Sc(service), infoLevel, info);
}

int QueryServiceConfig2A(Handle service, uint32_t infoLevel, ServiceDelayedAutoStartInfo* info) {
    // This record has a fixed size and no strings, so one call is enough, and info stays untouched
    // if it fails.
    SERVICE_DELAYED_AUTO_START_INFO delayed{};
    DWORD needed = 0;
    if (!::QueryServiceConfig2A(Sc(service), infoLevel, reinterpret_cast<BYTE*>(&delayed), sizeof delayed,
                                &needed))
        return 0;
    info->fDelayedAutostart = delayed.fDelayedAutostart;
    return 1;
}

// The record's strings follow it in the buffer: 8 KiB is the most the
// platform ever asks for.
int EnumServicesStatusExA(Handle manager, uint32_t serviceType, uint32_t serviceState,
                          std::vector<std::string>* names) {
    names->clear();
    std::vector<BYTE> room(64 * 1024);
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0, returned = 0;
        BOOL done = ::EnumServicesStatusExA(Sc(manager), SC_ENUM_PROCESS_INFO, serviceType, serviceState, room.data(),
                                            static_cast<DWORD>(room.size()), &needed, &returned, &resume, nullptr);
        if (!done && ::GetLastError() != ERROR_MORE_DATA) return 0;
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(room.data());
        for (DWORD i = 0; i < returned; ++i) names->emplace_back(entries[i].lpServiceName);
        if (done) return 1;
        // A page that holds not even one entry: room for the next one.
        if (returned == 0 && needed > room.size()) room.resize(needed);
    }
}

// The record's strings follow it in the buffer: 8 KiB is the most the
// platform ever asks for.
int QueryServiceConfigA(Handle service, char* binaryPath, uint32_t size) {
    // Aligned because the bytes are read as a structure, and one per thread so that concurrent
    // queries cannot overwrite each other. The next call on the same thread reuses it, which is
    // why the path is copied out.
    alignas(QUERY_SERVICE_CONFIGA) static thread_local BYTE buffer[8192];
    DWORD needed = 0;
    if (!::QueryServiceConfigA(Sc(service), reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer), sizeof buffer,
                               &needed))
        return 0;
    const char* path = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer)->lpBinaryPathName;
    size_t length = path == nullptr ? 0 : std::strlen(path);
    // The terminator needs room too: with a size of 260, a path of 259 characters fits and one of
    // 260 is refused, leaving binaryPath unwritten.
    if (length >= size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A null path has length 0, so just the terminator is copied and the caller gets an empty
    // string.
    std::memcpy(binaryPath, path == nullptr ? "" : path, length + 1);
    return 1;
}

int QueryServiceStatusEx(Handle service, ServiceStatus* status, uint32_t* processId) {
    // The extended record is queried because the plain status has no process id. Both outputs are
    // written only on success, and the id is 0 for a stopped service.
    SERVICE_STATUS_PROCESS process{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(Sc(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                sizeof process, &needed))
        return 0;
    *status = ServiceStatus{process.dwServiceType,           process.dwCurrentState,
                            process.dwControlsAccepted,      process.dwWin32ExitCode,
                            process.dwServiceSpecificExitCode, process.dwCheckPoint,
                            process.dwWaitHint};
    *processId = process.dwProcessId;
    return 1;
}

int CloseServiceHandle(Handle object) { return ::CloseServiceHandle(Sc(object)); }

int ConvertStringSecurityDescriptorToSecurityDescriptorA(const char* text, uint32_t revision,
                                                         Handle* descriptor, uint32_t* size) {
    // Starts as null because it is handed to the caller even when the conversion fails. On success
    // the platform has allocated the descriptor, and the caller releases it with LocalFree.
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG length = 0;
    BOOL ok = ::ConvertStringSecurityDescriptorToSecurityDescriptorA(text, revision, &made, &length);
    *descriptor = made;
    if (ok && size != nullptr) *size = length;
    return ok;
}

// The securityInformation bits choose which parts of the descriptor are applied; the others stay
// as they are on the service.
int SetServiceObjectSecurity(Handle service, uint32_t securityInformation, Handle descriptor) {
    return ::SetServiceObjectSecurity(Sc(service), securityInformation, descriptor);
}

}  // namespace os
