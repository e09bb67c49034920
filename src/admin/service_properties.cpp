// Each property is one row: its key and the call that sets it. "-c" runs
// every row, so that the installed service ends as the INI describes it
// (a description taken out of the INI is taken off the service); "-i" has
// CreateServiceA take what it can and runs the rest only when set, so that
// without the keys it installs exactly as before.
#include "admin/service_properties.h"

#include <cstdio>
#include <cstring>

#include "log/console_failure.h"
#include "config/config.h"
#include "config/ini_text.h"
#include "log/log.h"

namespace {

int Failed(const char* key, const char* serviceName, uint32_t error) {
    WriteLogf("Failed to set %s of service %s, error code = %d", key, serviceName, static_cast<int>(error));
    SayFailure(std::string("cannot set ") + key + " of service " + serviceName, error);
    return 0;
}

int Set(const char* key, const char* serviceName, const char* value) {
    if (value[0] == '\0')
        WriteLogf("Service %s: %s removed", serviceName, key);
    else
        WriteLogf("Service %s: %s set to %s", serviceName, key, value);
    return 1;
}

int SetDisplayName(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    if (!os::ChangeServiceConfigA(service, os::SERVICE_NO_CHANGE, os::SERVICE_NO_CHANGE, os::SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, properties.displayName))
        return Failed("DisplayName", serviceName, os::GetLastError());
    return Set("DisplayName", serviceName, properties.displayName);
}

int SetDescription(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    char description[TextRoom];
    std::memcpy(description, properties.description, sizeof description);
    os::ServiceDescription record{description};
    if (!os::ChangeServiceConfig2A(service, os::SERVICE_CONFIG_DESCRIPTION, &record))
        return Failed("Description", serviceName, os::GetLastError());
    return Set("Description", serviceName, properties.description);
}

int SetDelayed(os::Handle service, const char* serviceName, bool delayed) {
    os::ServiceDelayedAutoStartInfo record{delayed ? 1 : 0};
    if (!os::ChangeServiceConfig2A(service, os::SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &record))
        return Failed("StartType", serviceName, os::GetLastError());
    return 1;
}

// A service once made Delayed keeps the delay through a change of its start
// type unless it is cleared (and would be delayed again when made
// Automatic). It is cleared only when it is set: Wine can neither read nor
// set it (124 and 87), and so cannot have it.
int SetStartType(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    if (!properties.startTypeKnown) return 0;  // logged when read
    if (!os::ChangeServiceConfigA(service, os::SERVICE_NO_CHANGE, properties.startType, os::SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return Failed("StartType", serviceName, os::GetLastError());
    if (properties.delayed) {
        if (!SetDelayed(service, serviceName, true)) return 0;
    } else {
        os::ServiceDelayedAutoStartInfo now{0};
        if (os::QueryServiceConfig2A(service, os::SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &now) &&
            now.fDelayedAutostart != 0 && !SetDelayed(service, serviceName, false))
            return 0;
    }
    return Set("StartType", serviceName, properties.startTypeName);
}

int SetDependencies(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    if (!os::ChangeServiceConfigA(service, os::SERVICE_NO_CHANGE, os::SERVICE_NO_CHANGE, os::SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, properties.dependencies, nullptr, nullptr, nullptr))
        return Failed("DependOnService", serviceName, os::GetLastError());
    return Set("DependOnService", serviceName, properties.dependencyText);
}

struct PropertyRow {
    const char* key;
    int (*apply)(os::Handle service, const char* serviceName, const ServiceProperties& properties);
};

constexpr PropertyRow PropertyRows[] = {
    {"DisplayName", SetDisplayName},
    {"Description", SetDescription},
    {"StartType", SetStartType},
    {"DependOnService", SetDependencies},
};

}  // namespace

bool ReadStartType(const char* text, uint32_t* startType, bool* delayed) {
    *startType = os::SERVICE_AUTO_START;
    *delayed = false;
    if (SameIniName(text, "Automatic")) return true;
    if (SameIniName(text, "Delayed")) return *delayed = true;
    if (!SameIniName(text, "Manual")) return false;
    *startType = os::SERVICE_DEMAND_START;
    return true;
}

std::vector<std::string> SplitServiceNames(const char* text) {
    std::vector<std::string> names;
    std::string rest = text;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find(',', at);
        if (end == std::string::npos) end = rest.size();
        size_t first = rest.find_first_not_of(" \t", at);
        size_t last = rest.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
        if (first != std::string::npos && first < end && last != std::string::npos && last >= first)
            names.push_back(rest.substr(first, last - first + 1));
        at = end + 1;
    }
    return names;
}

void ReadServiceProperties(const char* serviceName, ServiceProperties* properties) {
    GetConfigText("Settings", "DisplayName", properties->displayName);
    if (properties->displayName[0] == '\0') std::snprintf(properties->displayName, TextRoom, "%s", serviceName);
    GetConfigText("Settings", "Description", properties->description);
    GetConfigText("Settings", "StartType", properties->startTypeName);
    properties->startTypeKnown =
        ReadStartType(properties->startTypeName, &properties->startType, &properties->delayed);
    if (!properties->startTypeKnown) {
        WriteLogf("Unknown StartType %s: it is Automatic, Delayed or Manual", properties->startTypeName);
        SayProblem(std::string("unknown StartType ") + properties->startTypeName + ": it is Automatic, Delayed or Manual");
    }
    GetConfigText("Settings", "DependOnService", properties->dependencyText);
    // The names are shorter than the text they came from, with a null each in
    // place of a comma: the list fits.
    size_t used = 0;
    std::vector<std::string> names = SplitServiceNames(properties->dependencyText);
    for (const std::string& name : names) {
        std::memcpy(properties->dependencies + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    properties->dependencies[used] = '\0';
    if (used == 0) properties->dependencies[1] = '\0';
    properties->hasDependencies = !names.empty();
}

int SetCreatedServiceProperties(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    int set = properties.startTypeKnown ? 1 : 0;
    if (properties.description[0] != '\0' && !SetDescription(service, serviceName, properties)) set = 0;
    if (properties.delayed && !SetDelayed(service, serviceName, true)) set = 0;
    return set;
}

int ChangeServiceProperties(os::Handle service, const char* serviceName, const ServiceProperties& properties) {
    int set = 1;
    for (const PropertyRow& row : PropertyRows)
        if (!row.apply(service, serviceName, properties)) set = 0;
    return set;
}
