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
    // Sections and entries are flattened in the order the parser kept them, so one vector
    // comparison checks names, values, order and line numbers together. A text with no sections
    // gives an empty vector.
    std::vector<std::string> shape;
    for (const IniSection& section : ini.sections) {
        shape.push_back("[" + section.name + "]@" + std::to_string(section.line));
        // The '=' is written only for a setting, which keeps an empty value apart from a line that
        // has none: "E=" becomes "E=@2", "noeq" becomes "noeq@2".
        for (const IniEntry& entry : section.entries)
            shape.push_back(entry.name + (entry.isSetting ? "=" + entry.value : "") + "@" +
                            std::to_string(entry.line));
    }
    return shape;
}

// The text is a std::string, not a C string, because the UTF-16 case holds zero bytes that would
// otherwise end it early.
struct ParseCase {
    const char* what;
    std::string text;
    std::vector<std::string> shape;
};

// GoogleTest finds this by argument-dependent lookup and prints the title for a failed case
// instead of the raw struct.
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
    {"a '[' line without ']' is ignored, the keys after it stay in the section",
     "[B]\r\n[C\r\ny=2\r\n", {"[B]@1", "y=2@3"}},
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

TEST(ParseIniText, TellsAUtf8ByteOrderMark) {
    EXPECT_TRUE(ParseIniText("\xEF\xBB\xBF[A]\r\n").utf8ByteOrderMark);
    EXPECT_FALSE(ParseIniText("[A]\r\n").utf8ByteOrderMark);
    // The UTF-16 mark does not set the flag, though the text after it is decoded all the same.
    EXPECT_FALSE(ParseIniText(std::string("\xFF\xFE[\0A\0]\0", 8)).utf8ByteOrderMark);
}

TEST(ParseIniText, KeepsAValuePast499Characters) {
    IniText ini = ParseIniText("[A]\r\nk=" + std::string(700, 'c') + "\r\n");
    // Stops the test here if the count is wrong, before sections[0] is indexed.
    ASSERT_EQ(ini.sections.size(), 1u);
    EXPECT_EQ(ini.sections[0].entries.at(0).value.size(), 700u);
}

// Names compare as text, so 5 and 05 differ. The bytes C4 and E4 are 0x20 apart, just like 'A' and
// 'a', so folding by that bit without a check for ASCII letters would wrongly match them.
TEST(SameIniName, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(SameIniName("Process5", "PROCESS5"));
    EXPECT_FALSE(SameIniName("Process5", "Process05"));
    EXPECT_FALSE(SameIniName("\xC4", "\xE4"));
}

}  // namespace
