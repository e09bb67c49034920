// The parse of the INI file's own text, case by case as the profile lookup
// was measured to read it under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_text.h"

namespace {

// Each section as "[name]@line" followed by its entries as "name=value@line",
// or "name@line" for a line that is not a setting.
std::vector<std::string> Shape(const IniText& ini) {
    // One flat list lets a single comparison check names, values, order and line numbers together,
    // and a failure prints it in readable form.
    std::vector<std::string> shape;
    for (const IniSection& section : ini.sections) {
        shape.push_back("[" + section.name + "]@" + std::to_string(section.line));
        for (const IniEntry& entry : section.entries)
            shape.push_back(entry.name + (entry.isSetting ? "=" + entry.value : "") + "@" +
                            std::to_string(entry.line));
    }
    return shape;
}

// The text is a std::string so that a row can hold null bytes. Such a row must give its length, as
// the UTF-16LE one does: 2 bytes of mark and 8 characters of 2 bytes make 18.
struct ParseCase {
    const char* what;
    std::string text;
    std::vector<std::string> shape;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.what; }

class ParseIniTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIniTextTest, ReadsAsTheProfileLookupDoes) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(Shape(ParseIniText(c.text)), c.shape) << c.what;
}

const ParseCase ParseCases[] = {
    {"sections and keys, CR LF",
     "[Settings]\r\nServiceName=Alpha\r\n[Process0]\r\nCommandLine=a.exe b\r\n",
     {"[Settings]@1", "ServiceName=Alpha@2", "[Process0]@3", "CommandLine=a.exe b@4"}},
    {"a lone CR and a lone LF end lines too", "[A]\rk=1\nj=2",
     {"[A]@1", "k=1@2", "j=2@3"}},
    {"white space around lines, names and values goes", "  [ B ]  \r\n  sp ace  =  v v  \r\n",
     {"[B]@1", "sp ace=v v@2"}},
    {"the first '=' splits", "[A]\r\nk = a = b\r\n", {"[A]@1", "k=a = b@2"}},
    {"quotes around the whole value go, double or single, once",
     "[A]\r\nd=\"double\"\r\nq='single'\r\nqq=\"\"C:\\a b\\x.exe\"\"\r\n",
     {"[A]@1", "d=double@2", "q=single@3", "qq=\"C:\\a b\\x.exe\"@4"}},
    {"a quote at one end only stays", "[A]\r\nh=\"x\r\nt=\"a\" b\r\nm=\"'\r\n",
     {"[A]@1", "h=\"x@2", "t=\"a\" b@3", "m=\"'@4"}},
    {"an empty value is empty", "[A]\r\nE=\r\n", {"[A]@1", "E=@2"}},
    {"comments and blank lines are skipped, a ';' after a value is kept",
     "; top\r\n\r\n[A]\r\n  ; indented\r\nk=v ; not a comment\r\n",
     {"[A]@3", "k=v ; not a comment@5"}},
    {"a line without '=' is no setting", "[A]\r\nnoeq\r\n", {"[A]@1", "noeq@2"}},
    {"a '[' line without ']' is a line of the section it stands in",
     "[B]\r\n[C\r\ny=2\r\n", {"[B]@1", "[C@2", "y=2@3"}},
    {"of lines with an empty name, one right after another is dropped (comments count)",
     "[A]\r\n=a\r\n=b\r\n;c\r\n=d\r\n", {"[A]@1", "=a@2", "=d@5"}},
    {"the name runs to the last ']', the rest of the line is ignored", "[D]ignored\r\nz=1\r\n[e]]\r\n",
     {"[D]@1", "z=1@2", "[e]]@3"}},
    {"lines before the first header are in the nameless section", "top=before\r\n[S]\r\nk=v\r\n",
     {"[]@0", "top=before@1", "[S]@2", "k=v@3"}},
    {"a section and a key given twice are both kept, in order",
     "[A]\r\nk=first\r\nK=second\r\n[a]\r\nk2=later\r\n",
     {"[A]@1", "k=first@2", "K=second@3", "[a]@4", "k2=later@5"}},
    {"a UTF-8 byte-order mark is read as if absent", "\xEF\xBB\xBF[A]\r\nk=v\r\n", {"[A]@1", "k=v@2"}},
    {"UTF-16LE with its mark", std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0", 18), {"[A]@1", "k=v@2"}},
    {"Control-Z counts as white space", "[A]\r\nk=v\x1a\r\n", {"[A]@1", "k=v@2"}},
    {"nothing at all", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseIniTextTest, ::testing::ValuesIn(ParseCases));

// The flag is for the UTF-8 mark alone; a UTF-16 text has a mark as well but leaves it false.
TEST(ParseIniText, TellsAUtf8ByteOrderMark) {
    EXPECT_TRUE(ParseIniText("\xEF\xBB\xBF[A]\r\n").utf8ByteOrderMark);
    EXPECT_FALSE(ParseIniText("[A]\r\n").utf8ByteOrderMark);
    EXPECT_FALSE(ParseIniText(std::string("\xFF\xFE[\0A\0]\0", 8)).utf8ByteOrderMark);
}

// The parse keeps the value whole. Cutting it to the caller's room is left to IniLookup, so a
// reader of the parsed entries sees all 700 characters.
TEST(ParseIniText, KeepsAValuePast499Characters) {
    IniText ini = ParseIniText("[A]\r\nk=" + std::string(700, 'c') + "\r\n");
    // The next line indexes the first section, so the count has to be certain before it.
    ASSERT_EQ(ini.sections.size(), 1u);
    EXPECT_EQ(ini.sections[0].entries.at(0).value.size(), 700u);
}

// What GetPrivateProfileStringA (a room of 500) and GetPrivateProfileSectionA
// answered under Wine for these texts; tests/e2e/test_ini_reader.py holds the
// reader to the platform over a whole corpus.
struct LookupCase {
    const char* what;
    std::string text, section, key;
    std::string value;  // "DEF" where the default answers
    std::vector<std::string> lines;  // the section's whole read
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.what; }

class IniLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupTest, AnswersAsThePlatform) {
    const LookupCase& c = GetParam();
    IniText ini = ParseIniText(c.text);
    // Only an exact parse promises the platform's answer, so a row whose text the reader leaves to
    // the platform does not belong in this table.
    ASSERT_TRUE(ini.exact);
    // The room of 500 counts the terminating null, so at most 499 characters come back.
    EXPECT_EQ(IniLookup(ini, c.section, c.key, "DEF", 500), c.value);
    // The section read is checked apart from the lookup because it differs: it keeps the quotes
    // and is not cut to 499.
    EXPECT_EQ(IniSectionLines(ini, c.section), c.lines);
}

// With its quotes this value is 501 characters long and the next one 502. The answers are 498 and
// 499 characters, so the shorter value loses one more than its length alone suggests; the two rows
// hold both sides of that edge. Both strings must be defined above the table, which copies them
// when it is initialized.
const std::string Quoted499 = "[A]\r\nk=\"" + std::string(499, 'x') + "\"\r\n";
const std::string Quoted500 = "[A]\r\nk=\"" + std::string(500, 'x') + "\"\r\n";

// Each row gives one text and both answers to it. In the row with nulls the 20 bytes are counted
// out so that the text does not end at the first null: "k=a" loses its "b", and the key "ab" is
// found although "c" follows its null. An empty section name asks for the lines before the first
// header, so "k=1" is found at the top of a text but not under "[]".
const LookupCase LookupCases[] = {
    {"names in any case, blanks dropped", "[ process0 ]\r\n  COMMANDLINE  =  a b  \r\n", "Process0", "CommandLine",
     "a b", {"COMMANDLINE=a b"}},
    {"the first section and the first key of a name", "[A]\r\nk=1\r\nK=2\r\n[a]\r\nj=3\r\n", "A", "k", "1",
     {"k=1", "K=2"}},
    {"a later section of the name is never read", "[A]\r\nk=1\r\n[a]\r\nj=3\r\n", "A", "j", "DEF", {"k=1"}},
    {"quotes around the whole value go in the lookup, stay in the section",
     "[A]\r\nk=\"C:\\a b\\x.exe\"\r\n", "A", "k", "C:\\a b\\x.exe", {"k=\"C:\\a b\\x.exe\""}},
    {"a lone quote stays", "[A]\r\nk=\"\r\n", "A", "k", "\"", {"k=\""}},
    {"a line without '=' first: the default", "[A]\r\nk\r\nk=after\r\n", "A", "k", "DEF", {"k", "k=after"}},
    {"a comment is no line of the section", "[A]\r\n;k=1\r\nk=2\r\n", "A", "k", "2", {"k=2"}},
    {"a '[' line without ']' is a line", "[A]\r\n[B\r\nk=2\r\n", "A", "k", "2", {"[B", "k=2"}},
    {"an empty value is empty, not the default", "[A]\r\nk=\r\n", "A", "k", "", {"k="}},
    {"a value cut to 499", "[A]\r\nk=" + std::string(700, 'v') + "\r\n", "A", "k", std::string(499, 'v'),
     {"k=" + std::string(700, 'v')}},
    {"a quoted value of 499 gives up one more: its closing quote did not fit", Quoted499, "A", "k",
     std::string(498, 'x'), {"k=\"" + std::string(499, 'x') + "\""}},
    {"a quoted value of 500 is cut to 499, its opening quote dropped", Quoted500, "A", "k", std::string(499, 'x'),
     {"k=\"" + std::string(500, 'x') + "\""}},
    {"a null ends a name or a value", std::string("[A]\r\nk=a\0b\r\nab\0c=2\r\n", 20), "A", "ab", "2",
     {"k=a", "ab=2"}},
    {"a nameless section is only the lines before the first header", "[]\r\nk=1\r\n", "", "k", "DEF", {}},
    {"the lines before the first header", "k=1\r\n[A]\r\n", "", "k", "1", {"k=1"}},
    {"a missing section", "[A]\r\nk=1\r\n", "B", "k", "DEF", {}},
    {"an empty file", "", "A", "k", "DEF", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniLookupTest, ::testing::ValuesIn(LookupCases));

// What the platform passes through the ANSI code page the reader leaves to it.
TEST(ParseIniText, LeavesTextPastAsciiInUtf8OrUtf16ToThePlatform) {
    EXPECT_TRUE(ParseIniText("[A]\r\nk=caf\xE9\r\n").exact);  // ANSI: as the bytes stand
    EXPECT_TRUE(ParseIniText("\xEF\xBB\xBF[A]\r\nk=v\r\n").exact);
    // The mark alone does no harm, as the line above shows; it is the two bytes past ASCII that
    // make the parse inexact.
    EXPECT_FALSE(ParseIniText("\xEF\xBB\xBF[A]\r\nk=caf\xC3\xA9\r\n").exact);
    EXPECT_TRUE(ParseIniText(std::string("\xFF\xFE[\0A\0]\0", 8)).exact);
    // The last two bytes are one character past ASCII, low byte first. Without them the same text
    // is exact.
    EXPECT_FALSE(ParseIniText(std::string("\xFF\xFE[\0A\0]\0\xE9\0", 10)).exact);
    // Here the high byte comes first: 2 bytes of mark and 7 characters make 16. The lone CR ends
    // the header's line, so "k=v" is an entry of [A] and the lookup can find it.
    IniText bigEndian = ParseIniText(std::string("\xFE\xFF\0[\0A\0]\0\r\0k\0=\0v", 16));
    EXPECT_TRUE(bigEndian.exact);
    EXPECT_EQ(IniLookup(bigEndian, "A", "k", "DEF", 500), "v");
}

// Names are compared as text, not as numbers, so "Process05" is not "Process5". The bytes C4 and
// E4 are the two cases of one letter in Latin-1, yet they stay different, because folding is
// limited to ASCII letters.
TEST(SameIniName, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(SameIniName("Process5", "PROCESS5"));
    EXPECT_FALSE(SameIniName("Process5", "Process05"));
    EXPECT_FALSE(SameIniName("\xC4", "\xE4"));
}

}  // namespace
