// The administrator's documents and the example INI against what the program
// takes: every known key with its default in the configuration reference,
// every option of the command line (and of "-h") in the commands' page, every
// message the code logs in the log's page, and every link between the pages
// leading to a heading that exists. A key, an option or a message left out of
// the page where an administrator looks for it is one they never learn of,
// and this is where such an omission shows first.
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
#ifndef QUORVANE_TEST_VERSION
#error "QUORVANE_TEST_VERSION comes from tests/native/CMakeLists.txt"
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

const Lines& Document(const std::string& relative) {
    static std::map<std::string, Lines> read;
    auto at = read.find(relative);
    if (at == read.end()) at = read.emplace(relative, LinesOf(SourceFile(relative))).first;
    return at->second;
}

const char* const ConfigurationPage = "docs/configuration.md";
const char* const CommandsPage = "docs/commands.md";
const char* const LogPage = "docs/log-messages.md";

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
std::map<std::string, std::vector<std::string>> TableAfter(const std::string& page, const std::string& heading) {
    std::map<std::string, std::vector<std::string>> rows;
    const Lines& lines = Document(page);
    auto at = std::find(lines.begin(), lines.end(), heading);
    EXPECT_NE(at, lines.end()) << "no heading " << heading << " in " << page;
    while (at != lines.end() && (at->empty() || (*at)[0] != '|')) ++at;
    for (; at != lines.end() && !at->empty() && (*at)[0] == '|'; ++at) {
        std::vector<std::string> cells = Cells(*at);
        // A key's name links to its entry: "[Name](#name)".
        if (cells[0].rfind("[", 0) == 0 && cells[0].find("](") != std::string::npos)
            cells[0] = cells[0].substr(1, cells[0].find("](") - 1);
        rows[cells[0]] = cells;
    }
    return rows;
}

// The words that say "nothing" in a table's default column.
const std::set<std::string> NoValueWords = {"empty", "(empty)", "none", "(none)"};

TEST(ReadmeTest, EveryKnownKeyIsInItsSectionsTableWithItsDefault) {
    auto settings = TableAfter(ConfigurationPage, "## Section \"Settings\"");
    auto slots = TableAfter(ConfigurationPage, "## Slot sections \"Process0\" to \"Process126\"");
    for (const KnownKey& key : KnownKeys) {
        SCOPED_TRACE(key.name);
        const auto& table = key.section == KeySection::Settings ? settings : slots;
        auto row = table.find(key.name);
        ASSERT_NE(row, table.end()) << "no row in the table of its section in " << ConfigurationPage;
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
                << name << " is in the key tables of " << ConfigurationPage << " but not a known key";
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

// One form of a command in the commands' table: the option and its arguments,
// the last of them any number when it is written [ARG...].
struct Form {
    std::string option;
    int arguments;
    bool more;
};

std::vector<Form> ReadmeForms() {
    std::vector<Form> forms;
    for (const auto& [first, cells] : TableAfter(CommandsPage, "## The command line")) {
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

// Options for the program's own use, which the commands' table describes as
// such and "-h" leaves out.
const std::set<std::string> InternalOptions = {"--send-ctrl-c", "--from-package", "--package-stop"};

class ReadmeHelpTest : public CoreTest {};

TEST_F(ReadmeHelpTest, EveryOptionTakenIsInTheCommandsTableAndInTheHelp) {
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
                << "taken with " << count << " arguments, but no such row in the table of " << CommandsPage;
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
    // And the other way: each form the table shows is one the decoder takes.
    for (const Form& form : forms)
        EXPECT_TRUE(Taken(form.option, form.arguments)) << form.option << " with " << form.arguments
                                                        << " arguments is in " << CommandsPage << " but not taken";
}

// A message's format, split at its conversions: the log's page shows each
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

TEST(ReadmeTest, EveryMessageTheCodeLogsIsInTheLogsPage) {
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QUORVANE_SOURCE_DIR) + "/src")) {
        if (entry.path().extension() != ".cpp") continue;
        std::string relative = std::filesystem::relative(entry.path(), QUORVANE_SOURCE_DIR).generic_string();
        for (const std::string& format : LoggedFormats(SourceFile(relative))) {
            ++seen;
            std::vector<std::string> pieces = FormatPieces(format);
            const Lines& page = Document(LogPage);
            EXPECT_TRUE(std::any_of(page.begin(), page.end(),
                                    [&](const std::string& line) { return LineShows(line, pieces); }))
                << relative << " logs \"" << format << "\", which no line of " << LogPage << " shows";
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

// The anchors of a page's headings, outside code blocks; a title met again
// gets "-1", "-2" after it, as GitHub gives it.
std::set<std::string> Anchors(const Lines& lines) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool fenced = false;
    for (const std::string& line : lines) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        size_t hashes = line.find_first_not_of('#');
        if (fenced || hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        std::string anchor = Anchor(line.substr(hashes + 1));
        int times = seen[anchor]++;
        anchors.insert(times == 0 ? anchor : anchor + "-" + std::to_string(times));
    }
    return anchors;
}

// The pages: the README, the changelog and every page of docs/.
std::vector<std::string> Pages() {
    std::vector<std::string> pages = {"README.md", "CHANGELOG.md"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUORVANE_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    std::sort(pages.begin() + 2, pages.end());
    return pages;
}

// The targets of a page's links, "](target)", outside code blocks.
Lines LinkTargets(const Lines& lines) {
    Lines targets;
    bool fenced = false;
    for (const std::string& line : lines) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 1)) {
            size_t close = line.find(')', at);
            if (close != std::string::npos) targets.push_back(line.substr(at + 2, close - at - 2));
        }
    }
    return targets;
}

TEST(ReadmeTest, EveryLinkBetweenThePagesLeadsToAHeadingThatExists) {
    int anchored = 0;
    for (const std::string& page : Pages()) {
        SCOPED_TRACE(page);
        for (const std::string& target : LinkTargets(Document(page))) {
            if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) continue;
            size_t hash = target.find('#');
            std::string file = target.substr(0, hash);
            std::string linked = page;
            if (!file.empty()) {
                std::filesystem::path folder = std::filesystem::path(page).parent_path();
                linked = (folder / file).lexically_normal().generic_string();
                bool exists = std::filesystem::exists(std::string(QUORVANE_SOURCE_DIR) + "/" + linked);
                EXPECT_TRUE(exists) << "(" << target << ") leads to no file";
                if (!exists) continue;
            }
            if (hash == std::string::npos) continue;
            ++anchored;
            EXPECT_TRUE(Anchors(Document(linked)).count(target.substr(hash + 1)))
                << "(" << target << ") leads to no heading of " << linked;
        }
    }
    EXPECT_GT(anchored, 50);
}

// Every administrator's page is found from the README: one that nothing leads
// to is one that an administrator never reads. The developers' guide is not
// in the package, so the README names it without a link.
TEST(ReadmeTest, TheReadmeLeadsToEveryPage) {
    Lines targets = LinkTargets(Document("README.md"));
    for (const std::string& page : Pages()) {
        if (page == "README.md" || page == "docs/DEVELOPING.md") continue;
        EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                                [&](const std::string& target) { return target.substr(0, target.find('#')) == page; }))
            << page << " is not linked from the README";
    }
}

// Each key's entry in the configuration reference: a heading of its own, its
// default, and an example that sets it.
TEST(ReadmeTest, EveryKnownKeyHasAnEntryWithItsDefaultAndAnExample) {
    const Lines& page = Document(ConfigurationPage);
    for (const KnownKey& key : KnownKeys) {
        SCOPED_TRACE(key.name);
        auto at = std::find(page.begin(), page.end(), std::string("### ") + key.name);
        ASSERT_NE(at, page.end()) << "no entry \"### " << key.name << "\" in " << ConfigurationPage;
        auto end = std::find_if(at + 1, page.end(), [](const std::string& line) { return line.rfind("#", 0) == 0; });
        std::string shown = key.defaultValue[0] != '\0' ? std::string("`") + key.defaultValue + "`"
                            : std::string(key.name) == "DisplayName" ? "the service's name"
                                                                     : "none";
        EXPECT_TRUE(std::any_of(at, end, [&](const std::string& line) {
            return line.rfind("Default: " + shown + ". ", 0) == 0;
        })) << "no line \"Default: " << shown << ". ...\" in its entry";
        bool fenced = false, example = false;
        for (auto line = at; line != end; ++line) {
            if (line->rfind("```", 0) == 0) fenced = !fenced;
            else if (fenced && line->rfind(std::string(key.name) + "=", 0) == 0) example = true;
        }
        EXPECT_TRUE(example) << "no example line " << key.name << "=... in its entry";
    }
}

// The version of project() is the one the pages name: what "-v" prints in the
// commands' table, and the newest release of the changelog, dated.
TEST(ReadmeTest, ThePagesNameTheProjectsVersion) {
    const std::string version = QUORVANE_TEST_VERSION;
    const Lines& commands = Document(CommandsPage);
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const std::string& line) {
        return line.rfind("| `quorvane -v`", 0) == 0 && line.find("(`Quorvane " + version + "`)") != std::string::npos;
    })) << "the row of -v in " << CommandsPage << " does not show Quorvane " << version;
    const Lines& changelog = Document("CHANGELOG.md");
    auto release = std::find_if(changelog.begin(), changelog.end(), [](const std::string& line) {
        return line.rfind("## ", 0) == 0 && line != "## Unreleased";
    });
    ASSERT_NE(release, changelog.end()) << "no release in CHANGELOG.md";
    std::string head = "## " + version + " - ";
    EXPECT_EQ(release->substr(0, head.size()), head) << "the newest release of CHANGELOG.md is " << *release;
    std::string date = release->size() > head.size() ? release->substr(head.size()) : "";
    EXPECT_TRUE(date.size() == 10 && std::isdigit(static_cast<unsigned char>(date[0])) && date[4] == '-' && date[7] == '-')
        << "its date is " << date << ", not YYYY-MM-DD";
}

}  // namespace
