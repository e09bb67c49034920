#include <cstdio>

#include "config/config.h"
#include "platform/platform.h"

void GetConfigText(const char* section, const char* key, const char* defaultValue,
                   char value[TextRoom]) {
    os::GetPrivateProfileStringA(section, key, defaultValue, value, TextRoom, IniPath);
}

int32_t GetConfigInteger(const char* section, const char* key, const char* defaultValue) {
    char value[TextRoom];
    GetConfigText(section, key, defaultValue, value);
    return ReadInteger(value);
}

bool GetConfigFlag(const char* section, const char* key, const char* defaultValue) {
    char value[TextRoom];
    GetConfigText(section, key, defaultValue, value);
    return ReadYesFlag(value);
}

void FormatSlotSection(int slot, char section[TextRoom]) {
    std::snprintf(section, TextRoom, "Process%d", slot);
}
