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
std::string FromUtf16(std::string_view bytes) {
    std::string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        unsigned unit = static_cast<unsigned char>(bytes[at]) |
                        static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        text += unit < 0x100 ? static_cast<char>(unit) : '?';
    }
    return text;
}

std::string ValueOf(std::string_view text) {
    text = Trimmed(text);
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
    IniText ini{false, {}};
    std::string decoded;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        ini.utf8ByteOrderMark = true;
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        decoded = FromUtf16(bytes.substr(2));
        bytes = decoded;
    }
    int number = 0;
    size_t at = 0;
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
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            size_t close = line.rfind(']');
            if (close != 0 && close != std::string_view::npos)
                ini.sections.push_back({number, std::string(Trimmed(line.substr(1, close - 1))), {}});
            continue;
        }
        if (ini.sections.empty()) ini.sections.push_back({0, "", {}});
        size_t equals = line.find('=');
        IniEntry entry{number, std::string(Trimmed(line.substr(0, equals))), "",
                       equals != std::string_view::npos, std::string(line)};
        if (entry.isSetting) {
            entry.value = ValueOf(line.substr(equals + 1));
            entry.text = entry.name + "=" + std::string(Trimmed(line.substr(equals + 1)));
        }
        ini.sections.back().entries.push_back(entry);
    }
    return ini;
}
