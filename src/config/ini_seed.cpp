#include "config/ini_seed.h"

#include "config/ini_text.h"

namespace {

struct Line {
    std::string_view text;  // without its end
    std::string_view end;   // CR LF, CR, LF, or nothing at the end of the text
};

// Split as ParseIniText counts lines, so that its line numbers index these.
std::vector<Line> LinesOf(std::string_view text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        size_t next = end + (text.substr(end, 2) == "\r\n" ? 2 : end < text.size() ? 1 : 0);
        lines.push_back({text.substr(at, end - at), text.substr(end, next - end)});
        at = next;
    }
    return lines;
}

}  // namespace

std::string SeededIni(std::string_view text, const std::vector<IniSetting>& settings) {
    // A byte-order mark stays first.
    std::string_view mark = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(0, 3) : std::string_view();
    text.remove_prefix(mark.size());
    std::vector<Line> lines = LinesOf(text);
    std::string_view newline = !lines.empty() && !lines[0].end.empty() ? lines[0].end : "\r\n";
    IniText ini = ParseIniText(text);
    const IniSection* section = nullptr;
    for (const IniSection& candidate : ini.sections)
        if (candidate.line > 0 && SameIniName(candidate.name, "Settings")) {
            section = &candidate;
            break;
        }
    std::vector<const IniSetting*> replacement(lines.size(), nullptr);
    std::string added;
    for (const IniSetting& setting : settings) {
        const IniEntry* found = nullptr;
        for (size_t i = 0; section != nullptr && i < section->entries.size() && found == nullptr; ++i)
            if (section->entries[i].isSetting && SameIniName(section->entries[i].name, setting.first))
                found = &section->entries[i];
        if (found != nullptr)
            replacement[found->line - 1] = &setting;
        else
            added += setting.first + "=" + setting.second + std::string(newline);
    }
    std::string result(mark);
    if (section == nullptr) result += "[Settings]" + std::string(newline) + added;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniSetting* setting = replacement[i];
        result += setting != nullptr ? setting->first + "=" + setting->second : std::string(lines[i].text);
        bool header = section != nullptr && i + 1 == static_cast<size_t>(section->line);
        result += header && lines[i].end.empty() ? newline : lines[i].end;
        if (header) result += added;
    }
    return result;
}
