// The raw INI parse of the configuration check, over any bytes a file may
// hold (any encoding, any line ends, binary junk). It ends, and what it gives
// back has the shape the check relies on: names and values without the white
// space around them and without a line end, lines in file order and within
// the file, and no value for a line that is not a setting; and the lookups
// answered from it stay within their room and on one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ini_text.h"
#include "fuzz_check.h"

namespace {

bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

bool Trimmed(const std::string& text) { return text.empty() || (!Blank(text.front()) && !Blank(text.back())); }

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniText ini = ParseIniText(bytes);

    // Each byte can end at most one line.
    int lines = static_cast<int>(size) + 1;
    int last = 0;
    for (size_t s = 0; s < ini.sections.size(); ++s) {
        const IniSection& section = ini.sections[s];
        FUZZ_CHECK(section.line == 0 ? s == 0 : section.line > last);
        FUZZ_CHECK(section.line <= lines);
        FUZZ_CHECK(Trimmed(section.name) && OneLine(section.name));
        FUZZ_CHECK(SameIniName(section.name, section.name));
        last = section.line;
        for (const IniEntry& entry : section.entries) {
            FUZZ_CHECK(entry.line > last && entry.line <= lines);
            last = entry.line;
            FUZZ_CHECK(OneLine(entry.name) && OneLine(entry.value));
            FUZZ_CHECK(Trimmed(entry.name) && (entry.isSetting || !entry.name.empty()));
            FUZZ_CHECK(entry.isSetting || entry.value.empty());
            FUZZ_CHECK(entry.isSetting || entry.name.front() != ';');
        }
    }
    FUZZ_CHECK(!ini.utf8ByteOrderMark || bytes.substr(0, 3) == "\xEF\xBB\xBF");

    // The lookups of every name the text holds: answers within the room,
    // on one line, and a key that no line names answers with the default.
    FUZZ_CHECK(ini.exact || bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" ||
               bytes.substr(0, 2) == "\xFE\xFF");
    size_t room = size % 600 + 1;
    for (const IniSection& section : ini.sections) {
        for (const std::string& line : IniSectionLines(ini, section.name)) FUZZ_CHECK(OneLine(line));
        for (const IniEntry& entry : section.entries) {
            std::string value = IniLookup(ini, section.name, entry.name, "default", room);
            FUZZ_CHECK(value.size() < room && OneLine(value) && value.find('\0') == std::string::npos);
        }
        // No name in the text begins with a blank.
        std::string absent = IniLookup(ini, section.name, " absent", "default", room);
        FUZZ_CHECK(absent == std::string("default").substr(0, room - 1));
    }

    // The first byte no text holds, and only such a byte, is told (of a
    // UTF-16 file, in the text as the lookup sees it).
    auto foreign = [](char c) { return (static_cast<unsigned char>(c) < 0x20 && !Blank(c)) || c == '\x7f'; };
    FUZZ_CHECK(ini.foreignLine >= 0 && ini.foreignLine <= lines);
    FUZZ_CHECK(ini.foreignLine == 0 || foreign(static_cast<char>(ini.foreignByte)));
    if (bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF") {
        bool any = false;
        for (char c : bytes) any = any || foreign(c);
        FUZZ_CHECK(any == (ini.foreignLine != 0));
    }

    // The name comparison is symmetric and blind to ASCII case only.
    if (ini.sections.size() >= 2) {
        const std::string& a = ini.sections[0].name;
        const std::string& b = ini.sections[1].name;
        FUZZ_CHECK(SameIniName(a, b) == SameIniName(b, a));
        FUZZ_CHECK(!SameIniName(a, b) || a.size() == b.size());
    }
    return 0;
}
