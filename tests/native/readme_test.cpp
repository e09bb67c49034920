// The README and the example INI against what the program takes: every known
// key with its default, every option of the command line (and of "-h"), every
// message the code logs, and the table of contents. An administrator reads
// only the README; a key, an option or a message it leaves out is one they
// never learn of, and this is where such an omission shows first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "app/command_line.h"
#include "config/known_keys.h"
#include "test_support.h"

#ifndef QUORVANE_SOURCE_DIR
#error "QUORVANE_SOURCE_DIR comes from tests/native/CMakeLists.txt"
#endif

namespace {

std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Lines LinesOf(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const Lines& Readme() {
    static const Lines lines = LinesOf(SourceFile("README.md"));
    return lines;
}

std::string Trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(' ');
    size_t to = text.find_last_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string inner = row.substr(1, row.size() > 1 && row.back() == '|' ? row.size() - 2 : std::string::npos);
    std::string cell;
    for (char c : inner) {
        if (c == '|') {
            cells.push_back(Trimmed(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(Trimmed(cell));
    return cells;
}

// The rows of the first table after the heading, by their first cell.
std::map<std::string, std::vector<std::string>> TableAfter(const std::string& heading) {
    std::map<std::string, std::vector<std::string>> rows;
    const Lines& lines = Readme();
    auto at = std::find(lines.begin(), lines.end(), heading);
    EXPECT_NE(at, lines.end()) << "no heading " << heading << " in the README";
    while (at != lines.end() && (at->empty() || (*at)[0] != '|')) ++at;
    for (; at != lines.end() && !at->empty() && (*at)[0] == '|'; ++at) {
        std::vector<std::string> cells = Cells(*at);
        rows[cells[0]] = cells;
    }
    return rows;
}

// The words that say "nothing" in a table's default column.
const std::set<std::string> NoValueWords = {"empty", "(empty)", "none", "(none)"};

TEST(ReadmeTest, EveryKnownKeyIsInItsSectionsTableWithItsDefault) {
    auto settings = TableAfter("### Section \"Settings\"");
    auto slots = TableAfter("### Slot sections \"Process0\" to \"Process126\"");
    for (const KnownKey& key : KnownKeys) {
        SCOPED_TRACE(key.name);
        const auto& table = key.section == KeySection::Settings ? settings : slots;
        auto row = table.find(key.name);
        ASSERT_NE(row, table.end()) << "no row in the README's table of its section";
        ASSERT_GE(row->second.size(), 2u);
        const std::string& shown = row->second[1];
        if (key.defaultValue[0] != '\0')
            EXPECT_EQ(shown, key.defaultValue);
        else if (std::string(key.name) == "DisplayName")
            EXPECT_EQ(shown, "the service's name");
        else
            EXPECT_TRUE(NoValueWords.count(shown)) << "shown as " << shown;
    }
    // And the other way: a row of a key that nothing reads is a setting that does nothing.
    for (const auto* table : {&settings, &slots})
        for (const auto& [name, cells] : *table) {
            if (name == "Key" || name.rfind("---", 0) == 0) continue;
            EXPECT_TRUE(std::any_of(std::begin(KnownKeys), std::end(KnownKeys),
                                    [&](const KnownKey& key) { return name == key.name; }))
                << name << " is in the README's key tables but not a known key";
        }
}

TEST(ReadmeTest, EveryKnownKeyIsInTheExampleIniAtItsDefault) {
    Lines example = LinesOf(SourceFile("examples/quorvane.ini"));
    ASSERT_FALSE(example.empty());
    for (const KnownKey& key : KnownKeys) {
        SCOPED_TRACE(key.name);
        std::string value = key.defaultValue;
        // Its default is the service's name, which the example leaves at its own default.
        if (std::string(key.name) == "DisplayName") value = ConfigKey("ServiceName").Row().defaultValue;
        std::string line = std::string(key.name) + "=" + value;
        bool shown = std::any_of(example.begin(), example.end(),
                                 [&](const std::string& l) { return l == line || l == "; " + line; });
        EXPECT_TRUE(shown) << "no line \"" << line << "\" (or \"; " << line << "\") in examples/quorvane.ini";
    }
}

// One form of a command in the README's table: the option and its arguments,
// the last of them any number when it is written [ARG...].
struct Form {
    std::string option;
    int arguments;
    bool more;
};

std::vector<Form> ReadmeForms() {
    std::vector<Form> forms;
    for (const auto& [first, cells] : TableAfter("## The command line")) {
        for (size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open + 1)) {
            size_t close = first.find('`', open + 1);
            if (close == std::string::npos) break;
            std::istringstream words(first.substr(open + 1, close - open - 1));
            open = close;
            std::vector<std::string> parts;
            for (std::string word; words >> word;) parts.push_back(word);
            if (!parts.empty() && parts[0] == "quorvane") parts.erase(parts.begin());
            if (parts.empty()) continue;  // "quorvane" alone: the service
            Form form{parts[0], static_cast<int>(parts.size()) - 1, false};
            if (parts.back().front() == '[') form.arguments -= 1, form.more = true;
            forms.push_back(form);
        }
    }
    return forms;
}

std::vector<const char*> Arguments(const std::string& option, int count) {
    static const char* const filler[] = {"quorvane.exe", nullptr, "x", "y", "z"};
    std::vector<const char*> argv = {filler[0], option.c_str()};
    for (int i = 0; i < count; ++i) argv.push_back(filler[2 + i]);
    return argv;
}

bool Taken(const std::string& option, int count) {
    std::vector<const char*> argv = Arguments(option, count);
    return DecodeCommandLine(static_cast<int>(argv.size()), argv.data()).action != Action::RunAsService;
}

// Every option the decoder could take: the letters, and every word that its
// source names (a long option is a literal there).
std::set<std::string> CandidateOptions() {
    std::set<std::string> candidates;
    for (char c = 'a'; c <= 'z'; ++c) candidates.insert(std::string("-") + c);
    std::string source = SourceFile("src/app/command_line.cpp");
    for (size_t open = source.find('"'); open != std::string::npos; open = source.find('"', open + 1)) {
        size_t close = source.find('"', open + 1);
        if (close == std::string::npos) break;
        std::string literal = source.substr(open + 1, close - open - 1);
        if (!literal.empty() && (literal[0] == '-' || literal[0] == '/')) candidates.insert(literal);
        open = close;
    }
    return candidates;
}

// Options for the program's own use, which the README's table describes as
// such and "-h" leaves out.
const std::set<std::string> InternalOptions = {"--send-ctrl-c", "--from-package", "--package-stop"};

class ReadmeHelpTest : public CoreTest {};

TEST_F(ReadmeHelpTest, EveryOptionTakenIsInTheReadmesTableAndInTheHelp) {
    std::vector<Form> forms = ReadmeForms();
    ASSERT_FALSE(forms.empty());
    ShowHelp();
    std::string help = fake::StandardOutput();
    int taken = 0;
    for (const std::string& option : CandidateOptions()) {
        SCOPED_TRACE(option);
        bool any = false;
        for (int count = 0; count <= 3; ++count) {
            if (!Taken(option, count)) continue;
            any = true;
            ++taken;
            EXPECT_TRUE(std::any_of(forms.begin(), forms.end(),
                                    [&](const Form& f) {
                                        return f.option == option &&
                                               (f.arguments == count || (f.more && count > f.arguments));
                                    }))
                << "taken with " << count << " arguments, but no such row in the README's command table";
        }
        if (!any || InternalOptions.count(option)) continue;
        bool listed = false;
        for (size_t at = help.find(option); at != std::string::npos && !listed; at = help.find(option, at + 1)) {
            char after = at + option.size() < help.size() ? help[at + option.size()] : ' ';
            listed = (at == 0 || help[at - 1] == ' ') && (after == ' ' || after == ',' || after == '\r');
        }
        EXPECT_TRUE(listed) << "taken, but not in the text of -h:\n" << help;
    }
    EXPECT_GT(taken, 0);
    // And the other way: each form the README shows is one the decoder takes.
    for (const Form& form : forms)
        EXPECT_TRUE(Taken(form.option, form.arguments)) << form.option << " with " << form.arguments
                                                        << " arguments is in the README but not taken";
}

// A message's format, split at its conversions: the README shows each
// conversion as a placeholder (N, n, PATH, ...), on one line.
std::vector<std::string> FormatPieces(const std::string& format) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] != '%') {
            size_t end = format.find_first_of("sdu", i + 1);
            if (end != std::string::npos) {
                pieces.emplace_back();
                i = end;
                continue;
            }
        }
        pieces.back() += format[i];
    }
    return pieces;
}

// The pieces in order within one line, something in the place of each conversion.
bool LineShows(const std::string& line, const std::vector<std::string>& pieces) {
    for (size_t start = line.find(pieces[0]); start != std::string::npos; start = line.find(pieces[0], start + 1)) {
        size_t at = start + pieces[0].size();
        bool all = true;
        for (size_t i = 1; i < pieces.size() && all; ++i) {
            size_t found = pieces[i].empty() ? (at < line.size() ? at + 1 : std::string::npos) : line.find(pieces[i], at + 1);
            all = found != std::string::npos;
            at = found + pieces[i].size();
        }
        if (all) return true;
    }
    return false;
}

// The literal formats of WriteLog and WriteLogf calls in one file's text: a
// call's string (adjacent literals joined), and both strings of a call that
// picks one with "?:". A message made elsewhere and passed in is not seen.
std::vector<std::string> LoggedFormats(const std::string& source) {
    std::vector<std::string> formats;
    for (size_t call = source.find("WriteLog"); call != std::string::npos; call = source.find("WriteLog", call + 1)) {
        size_t open = source.find('(', call);
        size_t name = call + 8;
        if (open == std::string::npos || (source.compare(name, 1, "(") != 0 && source.compare(name, 2, "f(") != 0))
            continue;
        size_t end = source.find(';', open);
        std::string arguments = source.substr(open + 1, end - open - 1);
        std::vector<std::string> strings(1);
        bool inside = false, joined = true;
        for (size_t i = 0; i < arguments.size(); ++i) {
            char c = arguments[i];
            if (inside) {
                if (c == '\\' && i + 1 < arguments.size()) {
                    strings.back() += arguments[++i] == 'n' ? '\n' : arguments[i];
                } else if (c == '"') {
                    inside = false;
                } else {
                    strings.back() += c;
                }
            } else if (c == '"') {
                if (!joined) strings.emplace_back();
                inside = true, joined = true;
            } else if (c == ',' || c == ')') {
                break;
            } else if (c == ':' || c == '?') {
                joined = false;
            }
        }
        for (const std::string& s : strings)
            if (!s.empty()) formats.push_back(s);
    }
    return formats;
}

TEST(ReadmeTest, EveryMessageTheCodeLogsIsInTheReadme) {
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QUORVANE_SOURCE_DIR) + "/src")) {
        if (entry.path().extension() != ".cpp") continue;
        std::string relative = std::filesystem::relative(entry.path(), QUORVANE_SOURCE_DIR).generic_string();
        for (const std::string& format : LoggedFormats(SourceFile(relative))) {
            ++seen;
            std::vector<std::string> pieces = FormatPieces(format);
            EXPECT_TRUE(std::any_of(Readme().begin(), Readme().end(),
                                    [&](const std::string& line) { return LineShows(line, pieces); }))
                << relative << " logs \"" << format << "\", which no line of the README shows";
        }
    }
    EXPECT_GT(seen, 50);
}

// GitHub's anchor of a heading: lower case, blanks to hyphens, other
// punctuation dropped.
std::string Anchor(const std::string& title) {
    std::string anchor;
    for (unsigned char c : title) {
        if (std::isalnum(c) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(c));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

TEST(ReadmeTest, TheContentsListEverySectionAndEveryLinkLeadsToAHeading) {
    Lines sections, contents;
    std::set<std::string> anchors;
    bool fenced = false;
    for (const std::string& line : Readme()) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        anchors.insert(Anchor(line.substr(hashes + 1)));
        if (hashes == 2) sections.push_back(line.substr(3));
    }
    Lines links;
    for (const std::string& line : Readme())
        for (size_t at = line.find("](#"); at != std::string::npos; at = line.find("](#", at + 1)) {
            size_t close = line.find(')', at);
            links.push_back(line.substr(at + 3, close - at - 3));
        }
    // The list of contents: the "- [Title](#anchor)" lines after "Contents:".
    auto at = std::find(Readme().begin(), Readme().end(), "Contents:");
    ASSERT_NE(at, Readme().end());
    for (++at; at != Readme().end() && at->empty(); ++at) {
    }
    for (; at != Readme().end() && at->rfind("- [", 0) == 0; ++at) {
        size_t close = at->find("](#");
        ASSERT_NE(close, std::string::npos) << *at;
        std::string title = at->substr(3, close - 3);
        EXPECT_EQ(at->substr(close), "](#" + Anchor(title) + ")") << "the contents' link of " << title;
        contents.push_back(title);
    }
    EXPECT_EQ(contents, sections);
    for (const std::string& link : links) EXPECT_TRUE(anchors.count(link)) << "#" << link << " leads to no heading";
}

}  // namespace
