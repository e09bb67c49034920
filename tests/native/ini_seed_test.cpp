// The first INI made from the example: the keys given land where the lookup
// reads them, and nothing else of the text changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_seed.h"
#include "config/ini_text.h"

namespace {

// Gives SeededIni an INI text and a list of settings and checks the result twice. First the new
// text must equal the expected one byte for byte; then ParseIniText reads it back, and the first
// [Settings] section must hold each given value. Each table row is one SeedCase, run as its own
// test. The second check walks the parsed sections and entries itself, so it would also catch an
// expected text that was written wrongly.
struct SeedCase {
    const char* what;
    std::string text;
    std::vector<IniSetting> settings;
    std::string seeded;
};

// gtest finds this through the namespace of SeedCase, so the two must stay together; without it a
// failure would not show the row's title.
void PrintTo(const SeedCase& c, std::ostream* out) { *out << c.what; }

class SeededIniTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeededIniTest, SetsTheKeysWhereTheLookupReadsThem) {
    const SeedCase& c = GetParam();
    std::string seeded = SeededIni(c.text, c.settings);
    EXPECT_EQ(seeded, c.seeded);
    // Whatever the text, the lookup then reads each value given.
    IniText ini = ParseIniText(seeded);
    const IniSection* settings = nullptr;
    for (const IniSection& section : ini.sections)
        if (settings == nullptr && section.line > 0 && SameIniName(section.name, "Settings")) settings = &section;
    // The loop below reads through this pointer, so a missing section has to end the test here.
    ASSERT_NE(settings, nullptr);
    for (const IniSetting& setting : c.settings) {
        const IniEntry* first = nullptr;
        // Again the first match wins: where ServiceName=A is rewritten to C and a later
        // ServiceName=B stays, this stops at C.
        for (const IniEntry& entry : settings->entries)
            if (first == nullptr && entry.isSetting && SameIniName(entry.name, setting.first)) first = &entry;
        ASSERT_NE(first, nullptr) << setting.first;
        EXPECT_EQ(first->value, setting.second) << setting.first;
    }
}

// Line ends are spelled out because the comparison is by bytes: an added line ends as the text's
// own lines do, and an empty text gets CR LF.
const SeedCase SeedCases[] = {
    {"a key there is rewritten in place, comments and line ends kept",
     "; top\r\n[Settings]\r\n; Name\r\nServiceName=Quorvane\r\nCheckProcess=0\r\n[Process0]\r\nCommandLine=x\r\n",
     {{"ServiceName", "Workers"}},
     "; top\r\n[Settings]\r\n; Name\r\nServiceName=Workers\r\nCheckProcess=0\r\n[Process0]\r\nCommandLine=x\r\n"},
    {"a key not there follows the header, in the order given, ended as the text's lines are",
     "[Settings]\nServiceName=Quorvane\n", {{"DisplayName", "Night workers"}, {"StartType", "Manual"}},
     "[Settings]\nDisplayName=Night workers\nStartType=Manual\nServiceName=Quorvane\n"},
    {"a commented key is not the key: the setting is added",
     "[Settings]\r\n; DisplayName=Quorvane\r\n", {{"DisplayName", "Web"}},
     "[Settings]\r\nDisplayName=Web\r\n; DisplayName=Quorvane\r\n"},
    {"the key and the section are found without regard to case, and blanks around the name",
     "[ settings ]\r\n  servicename = Old\r\n", {{"ServiceName", "New"}}, "[ settings ]\r\nServiceName=New\r\n"},
    {"of a key given twice the first is the one read, and the one rewritten",
     "[Settings]\r\nServiceName=A\r\nServiceName=B\r\n", {{"ServiceName", "C"}},
     "[Settings]\r\nServiceName=C\r\nServiceName=B\r\n"},
    {"of two [Settings] only the first is read",
     "[Settings]\r\nCheckProcess=1\r\n[Settings]\r\nServiceName=A\r\n", {{"ServiceName", "B"}},
     "[Settings]\r\nServiceName=B\r\nCheckProcess=1\r\n[Settings]\r\nServiceName=A\r\n"},
    {"a key of another section is not the key",
     "[Process0]\r\nServiceName=A\r\n[Settings]\r\n", {{"ServiceName", "B"}},
     "[Process0]\r\nServiceName=A\r\n[Settings]\r\nServiceName=B\r\n"},
    {"a header on the last line without an end gets one",
     "; x\n[Settings]", {{"ServiceName", "B"}}, "; x\n[Settings]\nServiceName=B\n"},
    {"no [Settings]: one at the start, the byte-order mark first",
     "\xEF\xBB\xBF[Process0]\r\nCommandLine=x\r\n", {{"ServiceName", "B"}},
     "\xEF\xBB\xBF[Settings]\r\nServiceName=B\r\n[Process0]\r\nCommandLine=x\r\n"},
    {"an empty text", "", {{"ServiceName", "B"}}, "[Settings]\r\nServiceName=B\r\n"},
};

// With no name generator the tests are numbered by their place in the array, so a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, SeededIniTest, ::testing::ValuesIn(SeedCases));

}  // namespace
