// The INI read once for a command or a stop that needs a key of every slot:
// under Wine each lookup opens the file and checks its time (about 0.2 ms),
// so 127 slots' lookups cost more than the rest of such a run. The answers
// are the platform's own (config/ini_text, held to the platform by a test
// under Wine); a text the reader declines is asked of the platform key by
// key, as is a file that exists and cannot be read.
#include <cstdio>

#include "config/config.h"
#include "platform/platform.h"

int ReadConfigSnapshot(ConfigSnapshot* snapshot, uint32_t* error) {
    *snapshot = ConfigSnapshot{};
    *error = 0;
    std::string text;
    if (!os::ReadWholeFile(IniPath, &text)) {
        *error = os::GetLastError();
        // A missing file answers every lookup with its default, as the
        // platform's lookups do.
        if (*error != os::ERROR_FILE_NOT_FOUND && *error != os::ERROR_PATH_NOT_FOUND) {
            snapshot->readError = *error;
            return 0;
        }
    }
    snapshot->ini = ParseIniText(text);
    os::WipeMemory(text.data(), text.size());  // it may hold passwords
    snapshot->whole = snapshot->ini.exact;
    if (!snapshot->whole) ForgetConfigSnapshot(snapshot);
    return 1;
}

void SnapshotText(const ConfigSnapshot& snapshot, const char* section, ConfigKey key, char value[TextRoom]) {
    if (!snapshot.whole) {
        GetConfigText(section, key, value);
        return;
    }
    const KnownKey& row = key.Row();
    std::string found = IniLookup(snapshot.ini, section, row.name, row.defaultValue, TextRoom);
    std::snprintf(value, TextRoom, "%s", found.c_str());
    os::WipeMemory(found.data(), found.size());
}

void SnapshotTexts(const ConfigSnapshot& snapshot, const char* section, const ConfigKey* keys, int count,
                   char (*values)[TextRoom]) {
    if (!snapshot.whole) {
        GetConfigTexts(section, keys, count, values);
        return;
    }
    for (int i = 0; i < count; ++i) SnapshotText(snapshot, section, keys[i], values[i]);
}

void ForgetConfigSnapshot(ConfigSnapshot* snapshot) {
    for (IniSection& section : snapshot->ini.sections) {
        os::WipeMemory(section.name.data(), section.name.size());
        for (IniEntry& entry : section.entries)
            for (std::string* text : {&entry.name, &entry.value, &entry.rawValue, &entry.text})
                os::WipeMemory(text->data(), text->size());
    }
    snapshot->ini.sections.clear();
}
