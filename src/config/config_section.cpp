// A section read whole, line by line, for the sections whose names are the
// user's own (the environment's variables) rather than keys the system knows.
#include <vector>

#include "config/config.h"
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
