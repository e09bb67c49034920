#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/platform.h"

void GetConfigText(const char* section, ConfigKey key, char value[TextRoom]) {
    const KnownKey& row = key.Row();
    // A lookup that fails may leave the room as it was: what the previous
    // setting read there must not be taken for this one's value.
    std::snprintf(value, TextRoom, "%s", row.defaultValue);
    os::GetPrivateProfileStringA(section, row.name, row.defaultValue, value, TextRoom, IniPath);
    value[TextRoom - 1] = '\0';
}

void GetSlotConfigText(int slot, ConfigKey key, char value[TextRoom]) {
    // No value holds this byte (the check refuses control characters in an
    // INI), so getting it back means the section does not set the key.
    static const char Unset[] = "\x01";
    char section[TextRoom];
    FormatSlotSection(slot, section);
    const char* name = key.Row().name;
    const char* places[] = {section, "Settings"};
    for (const char* place : places) {
        std::snprintf(value, TextRoom, "%s", Unset);
        os::GetPrivateProfileStringA(place, name, Unset, value, TextRoom, IniPath);
        value[TextRoom - 1] = '\0';
        if (std::strcmp(value, Unset) != 0) return;
    }
    std::snprintf(value, TextRoom, "%s", key.Row().defaultValue);
}

int32_t GetConfigInteger(const char* section, ConfigKey key) {
    char value[TextRoom];
    GetConfigText(section, key, value);
    return ReadInteger(value);
}

bool GetConfigFlag(const char* section, ConfigKey key) {
    char value[TextRoom];
    GetConfigText(section, key, value);
    return ReadYesFlag(value);
}

void FormatEnvironmentSection(int slot, char section[TextRoom]) {
    std::snprintf(section, TextRoom, "Process%d Environment", slot);
}

void FormatSlotSection(int slot, char section[TextRoom]) {
    std::snprintf(section, TextRoom, "Process%d", slot);
}
