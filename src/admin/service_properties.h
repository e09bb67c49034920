// The installed service's properties in [Settings]: its display name,
// description, start type and the services it depends on. "-i" gives them
// to the new service, "-c" to the installed one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "platform/platform.h"

struct ServiceProperties {
    char displayName[TextRoom];  // the service's name when none is set
    char description[TextRoom];
    char startTypeName[TextRoom];  // as written
    bool startTypeKnown;
    uint32_t startType;  // SERVICE_AUTO_START or SERVICE_DEMAND_START
    bool delayed;        // automatic, started after the others
    char dependencyText[TextRoom];  // as written
    // The names, each ended by a null and the list by a second one.
    char dependencies[TextRoom + 1];
    bool hasDependencies;
};

// "Automatic", "Delayed" or "Manual", without regard to ASCII case; false
// for anything else.
bool ReadStartType(const char* text, uint32_t* startType, bool* delayed);
// Names separated by commas, blanks around each dropped, empty ones left out.
std::vector<std::string> SplitServiceNames(const char* text);

// Reads the properties; an unknown StartType is logged and read as
// Automatic (startTypeKnown false).
void ReadServiceProperties(const char* serviceName, ServiceProperties* properties);

// After CreateServiceA, which took the display name, start type and
// dependencies: the description, when one is set, and the delayed start.
// Each failure logged; 1 when all were set.
int SetCreatedServiceProperties(os::Handle service, const char* serviceName, const ServiceProperties& properties);
// "-c": every property onto the opened service, one log entry each; 1 when
// all were set.
int ChangeServiceProperties(os::Handle service, const char* serviceName, const ServiceProperties& properties);
