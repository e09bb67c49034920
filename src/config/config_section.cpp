// A section read whole, line by line, for the sections whose names are the
// user's own (the environment's variables) rather than keys the system knows,
// and for several keys of a section read at once.
#include <cstdio>
#include <vector>

#include "config/config.h"
#include "config/ini_text.h"
#include "platform/platform.h"

int GetConfigSection(const char* section, std::vector<std::string>* lines) {
    lines->clear();
    std::vector<char> buffer(SectionRoom);
    uint32_t length = os::GetPrivateProfileSectionA(section, buffer.data(), SectionRoom, IniPath);
    // The platform answers size - 2 for a section that it had to cut.
    if (length >= SectionRoom - 2) return 0;
    buffer[length] = '\0';
    for (uint32_t at = 0; at < length;) {
        std::string line(buffer.data() + at);
        at += static_cast<uint32_t>(line.size()) + 1;
        if (!line.empty()) lines->push_back(line);
    }
    return 1;
}

bool SectionValue(const std::vector<std::string>& lines, std::string_view name, std::string* value) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    // The lines come without their header: they parse as the entries of the
    // section with the empty name.
    IniText ini = ParseIniText(text);
    return IniFind(ini, "", name, TextRoom, value);
}

// The answers of both: settings is read only when own leaves a key unset.
static void SlotTexts(int slot, const std::vector<std::string>* own, const std::vector<std::string>* settings,
                      bool readSettings, const ConfigKey* keys, int count, char (*values)[TextRoom]) {
    std::vector<std::string> read;
    for (int i = 0; i < count; ++i) {
        const KnownKey& row = keys[i].Row();
        std::string value;
        if (own != nullptr && SectionValue(*own, row.name, &value)) {
            std::snprintf(values[i], TextRoom, "%s", value.c_str());
            continue;
        }
        if (own != nullptr && readSettings) {
            settings = GetConfigSection("Settings", &read) != 0 ? &read : nullptr;
            readSettings = false;
        }
        if (own == nullptr || settings == nullptr) {
            GetSlotConfigText(slot, keys[i], values[i]);
            continue;
        }
        std::snprintf(values[i], TextRoom, "%s", SectionValue(*settings, row.name, &value) ? value.c_str() : row.defaultValue);
    }
}

void GetSlotConfigTexts(int slot, const ConfigKey* keys, int count, char (*values)[TextRoom]) {
    char section[TextRoom];
    FormatSlotSection(slot, section);
    std::vector<std::string> own;
    const bool ownWhole = GetConfigSection(section, &own) != 0;
    SlotTexts(slot, ownWhole ? &own : nullptr, nullptr, true, keys, count, values);
}

void SlotConfigTextsFrom(int slot, const std::vector<std::string>* own, const std::vector<std::string>* settings,
                         const ConfigKey* keys, int count, char (*values)[TextRoom]) {
    SlotTexts(slot, own, settings, false, keys, count, values);
}

void GetConfigTexts(const char* section, const ConfigKey* keys, int count, char (*values)[TextRoom]) {
    std::vector<std::string> lines;
    bool whole = GetConfigSection(section, &lines) != 0;
    ConfigTextsFrom(section, whole ? &lines : nullptr, keys, count, values);
}

void ConfigTextsFrom(const char* section, const std::vector<std::string>* read, const ConfigKey* keys, int count,
                     char (*values)[TextRoom]) {
    for (int i = 0; i < count; ++i) {
        if (read == nullptr) {
            GetConfigText(section, keys[i], values[i]);
            continue;
        }
        const KnownKey& row = keys[i].Row();
        std::string value;
        std::snprintf(values[i], TextRoom, "%s", SectionValue(*read, row.name, &value) ? value.c_str() : row.defaultValue);
        // The caller wipes its own copy of a password; this one is ours.
        if (&row == &ConfigKey("Password").Row() && !value.empty()) os::WipeMemory(value.data(), value.size());
    }
}
