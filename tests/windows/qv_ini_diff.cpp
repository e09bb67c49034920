// qv_ini_diff FILE...: reads each INI file both ways, through the platform's
// GetPrivateProfileStringA and GetPrivateProfileSectionA and through the
// service's own reader of the text (config/ini_text), and prints every
// answer on which they differ. The names asked are those either side finds
// in the file, each also in upper and lower case, and the system's own
// section and key names. Ends with 0 when nothing differed, 1 otherwise.
// A file the reader declines (exact false) is read by the platform in the
// service, so it is only counted.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_text.h"

namespace {

constexpr DWORD Room = 500;       // the service's room for one value
constexpr DWORD SectionRoom = 32768;
const char* const Default = "\x01unset";

std::string Shown(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

// A list of texts each ended by a null, the list by a second.
std::vector<std::string> Listed(const char* buffer, DWORD length) {
    std::vector<std::string> items;
    for (DWORD at = 0; at < length;) {
        std::string item(buffer + at);
        at += static_cast<DWORD>(item.size()) + 1;
        items.push_back(item);
    }
    return items;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// Named as a caller names it, by a string ended by a null.
void AddVariants(std::set<std::string>* names, std::string name) {
    name = name.c_str();
    names->insert(name);
    names->insert(Lower(name));
    names->insert(Upper(name));
}

struct Counts {
    int files = 0, declined = 0, lookups = 0, sections = 0, differences = 0;
};

void Differs(Counts* counts, const std::string& file, const std::string& what, const std::string& platform,
             const std::string& ours) {
    ++counts->differences;
    std::printf("%s: %s: platform '%s', reader '%s'\n", file.c_str(), what.c_str(), Shown(platform).c_str(),
                Shown(ours).c_str());
}

void CheckFile(const std::string& path, Counts* counts) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char full[MAX_PATH];
    if (GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr) == 0) {
        std::printf("%s: GetFullPathNameA failed, error code = %lu\n", path.c_str(), GetLastError());
        ++counts->differences;
        return;
    }
    ++counts->files;
    IniText ini = ParseIniText(bytes);
    if (!ini.exact) {
        ++counts->declined;
        std::printf("%s: declined (read by the platform)\n", path.c_str());
        return;
    }

    std::set<std::string> sections;
    std::vector<char> buffer(SectionRoom);
    DWORD length = GetPrivateProfileSectionNamesA(buffer.data(), SectionRoom, full);
    for (const std::string& name : Listed(buffer.data(), length)) AddVariants(&sections, name);
    for (const IniSection& section : ini.sections) AddVariants(&sections, section.name);
    for (const char* name : {"Settings", "Process0", "Process1", "Process126", "Environment"})
        AddVariants(&sections, name);

    for (const std::string& section : sections) {
        if (section.empty()) continue;  // the service asks for no nameless section
        ++counts->sections;
        length = GetPrivateProfileSectionA(section.c_str(), buffer.data(), SectionRoom, full);
        std::vector<std::string> platformLines = Listed(buffer.data(), length);
        std::vector<std::string> ourLines = IniSectionLines(ini, section);
        if (platformLines != ourLines) {
            std::string a, b;
            for (const std::string& line : platformLines) a += line + '|';
            for (const std::string& line : ourLines) b += line + '|';
            Differs(counts, path, "section [" + section + "]", a, b);
        }

        std::set<std::string> keys;
        length = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(), SectionRoom, full);
        for (const std::string& key : Listed(buffer.data(), length)) AddVariants(&keys, key);
        for (const IniSection& parsed : ini.sections)
            if (SameIniName(parsed.name, section))
                for (const IniEntry& entry : parsed.entries) AddVariants(&keys, entry.name);
        for (const char* key : {"CommandLine", "PauseEnd", "StopRequest", "Password", "ServiceName"})
            AddVariants(&keys, key);
        for (const std::string& key : keys) {
            if (key.empty()) continue;
            ++counts->lookups;
            char value[Room];
            GetPrivateProfileStringA(section.c_str(), key.c_str(), Default, value, Room, full);
            std::string ours = IniLookup(ini, section, key, Default, Room);
            if (ours != value) Differs(counts, path, "[" + section + "] " + key, value, ours);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Counts counts;
    for (int i = 1; i < argc; ++i) CheckFile(argv[i], &counts);
    std::printf("files %d, declined %d, sections %d, lookups %d, differences %d\n", counts.files,
                counts.declined, counts.sections, counts.lookups, counts.differences);
    return counts.differences == 0 ? 0 : 1;
}
