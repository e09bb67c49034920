#include "config/ini_text.h"

#include "config/ascii_case.h"

namespace {

bool IsBlank(char c) {
    // Control-Z, the old end-of-file mark, counts as white space too.
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

bool IsForeign(char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !IsBlank(c)) || byte == 0x7F;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The bytes as the ANSI lookup sees them: UTF-16LE code units past Latin-1
// cannot be shown in one byte and stand as '?'.
std::string FromUtf16(std::string_view bytes, bool bigEndian, bool* ascii) {
    std::string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        unsigned low = static_cast<unsigned char>(bytes[at + (bigEndian ? 1 : 0)]);
        unsigned high = static_cast<unsigned char>(bytes[at + (bigEndian ? 0 : 1)]);
        unsigned unit = low | high << 8;
        if (unit >= 0x80) *ascii = false;
        text += unit < 0x100 ? static_cast<char>(unit) : '?';
    }
    return text;
}

bool AllAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The platform keeps names and values as strings ended by a null: a null
// byte in the file ends the name or value it stands in.
std::string_view ToNull(std::string_view text) { return text.substr(0, text.find('\0')); }

// The platform's copy of a value into the caller's room: the quotes dropped
// only when the closing one fits, and then one character of the room given
// up for it even when the value filled the room exactly.
std::string CopiedValue(std::string_view value, size_t room) {
    if (room == 0) return std::string();
    bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (quoted) value.remove_prefix(1);
    std::string copy(value.substr(0, room - 1));
    if (quoted && room >= value.size() && !copy.empty()) copy.pop_back();
    return copy;
}

const IniSection* FindSection(const IniText& ini, std::string_view name) {
    // The platform always keeps a nameless section first, for the lines
    // before the first header: a later "[]" is a second one, never read.
    if (name.empty() && (ini.sections.empty() || ini.sections.front().line != 0)) return nullptr;
    for (const IniSection& section : ini.sections)
        if (SameIniName(ToNull(section.name), name)) return &section;
    return nullptr;
}

std::string ValueOf(std::string_view text) {
    text = Trimmed(text);
    // One pair of quotes goes and the blanks inside it stay. A lone quote is shorter than two
    // characters and is kept.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

IniText ParseIniText(std::string_view bytes) {
    IniText ini{false, true, {}};
    std::string decoded;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        ini.utf8ByteOrderMark = true;
        bytes.remove_prefix(3);
        ini.exact = AllAscii(bytes);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        decoded = FromUtf16(bytes.substr(2), bytes[0] == '\xFE', &ini.exact);
        bytes = decoded;
    }
    int number = 0;
    size_t at = 0;
    bool emptyNameLast = false;
    while (at < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        // CR LF is one line end, a lone CR or LF another.
        ++number;
        std::string_view raw = bytes.substr(at, end - at);
        if (ini.foreignLine == 0) {
            for (char c : raw) {
                if (!IsForeign(c)) continue;
                ini.foreignLine = number;
                ini.foreignByte = static_cast<unsigned char>(c);
                break;
            }
        }
        std::string_view line = Trimmed(raw);
        at = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
        if (line.empty()) continue;
        if (line.front() == ';') {
            emptyNameLast = false;
            continue;
        }
        size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
        if (close != 0 && close != std::string_view::npos) {
            ini.sections.push_back({number, std::string(Trimmed(line.substr(1, close - 1))), {}});
            emptyNameLast = false;
            continue;
        }
        if (ini.sections.empty()) ini.sections.push_back({0, "", {}});
        size_t equals = line.find('=');
        // The platform keeps a line of an empty name only when the line
        // before it in the section (comments counted) had a name.
        bool emptyName = Trimmed(line.substr(0, equals)).empty();
        if (emptyName && emptyNameLast) continue;
        emptyNameLast = emptyName;
        IniEntry entry{number, std::string(Trimmed(line.substr(0, equals))), "", "",
                       equals != std::string_view::npos, std::string(line)};
        if (entry.isSetting) {
            entry.rawValue = std::string(Trimmed(line.substr(equals + 1)));
            entry.value = ValueOf(entry.rawValue);
            entry.text = entry.name + "=" + entry.rawValue;
        }
        ini.sections.back().entries.push_back(entry);
    }
    return ini;
}

bool IniFind(const IniText& ini, std::string_view section, std::string_view key, size_t room, std::string* value) {
    const IniSection* found = FindSection(ini, section);
    if (found == nullptr) return false;
    for (const IniEntry& entry : found->entries) {
        if (!SameIniName(ToNull(entry.name), key)) continue;
        // The first key of the name answers, a line without '=' with the default.
        if (!entry.isSetting) return false;
        *value = CopiedValue(ToNull(entry.rawValue), room);
        return true;
    }
    return false;
}

std::string IniLookup(const IniText& ini, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t room) {
    std::string value;
    if (IniFind(ini, section, key, room, &value)) return value;
    // The platform drops the blanks after a default.
    while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
    return CopiedValue(defaultValue, room);
}

std::vector<std::string> IniSectionLines(const IniText& ini, std::string_view section) {
    std::vector<std::string> lines;
    const IniSection* found = FindSection(ini, section);
    if (found == nullptr) return lines;
    for (const IniEntry& entry : found->entries) {
        std::string line(ToNull(entry.name));
        if (entry.isSetting) line.append(1, '=').append(ToNull(entry.rawValue));
        lines.push_back(line);
    }
    return lines;
}

