#include <cstdio>

#include "config/config.h"
#include "config/ini_text.h"
#include "platform/platform.h"

bool TakesSettingsDefault(const char* section, ConfigKey key) {
    return key.Row().section == KeySection::SlotAndSettings && !SameIniName(section, "Settings");
}

void GetConfigText(const char* section, ConfigKey key, char value[TextRoom]) {
    const KnownKey& row = key.Row();
    char settings[TextRoom];
    const char* defaultValue = row.defaultValue;
    if (TakesSettingsDefault(section, key)) {
        GetConfigText("Settings", key, settings);
        defaultValue = settings;
    }
    // A lookup that fails may leave the room as it was: what the previous
    // setting read there must not be taken for this one's value.
    std::snprintf(value, TextRoom, "%s", defaultValue);
    os::GetPrivateProfileStringA(section, row.name, defaultValue, value, TextRoom, IniPath);
    value[TextRoom - 1] = '\0';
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
