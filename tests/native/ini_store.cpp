#include "ini_store.h"

#include <vector>

#include "config/ini_text.h"
#include "paths/paths.h"
#include "platform/double/fake.h"

// The lookup reads of a section or key given twice only the first (a line
// without '=' counting as the key's first), and a whole section's lookup
// every line of the first, as Wine does.
void WriteIniText(const std::string& text, const std::string& path) {
    fake::SetFile(path, text);
    IniText ini = ParseIniText(text);
    std::vector<std::string> sections;
    for (const IniSection& section : ini.sections) {
        bool again = false;
        for (const std::string& seen : sections) again = again || SameIniName(seen, section.name);
        if (again) continue;
        sections.push_back(section.name);
        std::vector<std::string> lines;
        for (const IniEntry& entry : section.entries) lines.push_back(entry.text);
        fake::SetIniSection(path, section.name, lines);
        std::vector<std::string> keys;
        for (const IniEntry& entry : section.entries) {
            bool known = false;
            for (const std::string& seen : keys) known = known || SameIniName(seen, entry.name);
            if (known) continue;
            // A line without '=' is the key's first: its lookup gives the default.
            keys.push_back(entry.name);
            if (!entry.isSetting) continue;
            fake::SetIni(path, section.name, entry.name, entry.value);
        }
    }
}
