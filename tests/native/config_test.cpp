// Settings: the value readings and the lookups in the INI file at IniPath.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/config.h"
#include "ini_store.h"
#include "paths/paths.h"
#include "test_support.h"

namespace {

// A text and the number that ReadInteger must read from it.
struct IntegerCase {
    const char* text;
    int32_t value;
};

// Leading blanks, tabs and newlines are skipped, then one sign may stand directly before the
// digits, and reading ends at the first other character: "  -42x" gives -42, "- 5" gives 0 and
// "0x10" gives 0. Values out of range stop at the limit and do not wrap: 4294967396 is 2^32 + 100
// and must not come out as 100. Leading zeros do not count as overflow, however many there are.
const IntegerCase IntegerCases[] = {
    {"100", 100},
    {"   100", 100},
    {"\t\n 100", 100},
    {"100ms", 100},
    {"-5", -5},
    {"+7", 7},
    {"  -42x", -42},
    {"abc", 0},
    {"", 0},
    {"-", 0},
    {"+", 0},
    {"- 5", 0},
    {"x100", 0},
    {"007", 7},
    {"2147483647", 2147483647},
    {"2147483648", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"4294967295", INT32_MAX},
    {"4294967297", INT32_MAX},
    {"4294967396", INT32_MAX},
    {"4294967423", INT32_MAX},
    {"-4294967297", INT32_MIN},
    {"99999999999999999999", INT32_MAX},
    {"99999999999999999999ms", INT32_MAX},
    {"0000000000002147483647", INT32_MAX},
    {"0x10", 0},
};

TEST(ReadInteger, ReadsLeadingDigitsAndHoldsAtTheSigned32BitLimits) {
    for (const IntegerCase& c : IntegerCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(ReadInteger(c.text), c.value);
    }
}

struct FlagCase {
    const char* text;
    bool yes;
};

// Only the first character decides, so "10" is yes and "true" is no. Blanks are not skipped as
// they are for integers, hence " Yes" is no.
const FlagCase FlagCases[] = {
    {"Yes", true}, {"yes", true}, {"y", true}, {"Y", true}, {"1", true},   {"10", true},
    {"No", false}, {"N", false},  {"0", false}, {"true", false}, {"", false}, {" Yes", false},
};

TEST(ReadYesFlag, IsYesForAFirstCharacterOf1OrY) {
    for (const FlagCase& c : FlagCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(ReadYesFlag(c.text), c.yes);
    }
}

class ConfigTest : public CoreTest {};

TEST_F(ConfigTest, AMissingFileYieldsTheDefaults) {
    char value[TextRoom];
    GetConfigText("Settings", "ServiceName", value);
    EXPECT_STREQ(value, "Quorvane");
    EXPECT_EQ(GetConfigInteger("Settings", "CheckProcessSeconds"), 600);
    EXPECT_FALSE(GetConfigFlag("Process0", "Restart"));
    // Integers and flags are fetched as text with the same room of 500 and converted afterwards.
    // The list also pins one call per lookup, in the order of the lookups.
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}),
              (Lines{"GetPrivateProfileStringA [Settings] ServiceName size=500",
                     "GetPrivateProfileStringA [Settings] CheckProcessSeconds size=500",
                     "GetPrivateProfileStringA [Process0] Restart size=500"}));
}

TEST_F(ConfigTest, LooksTheValueUpInTheFileAtIniPath) {
    // A decoy in another file: a lookup that did not use the path from IniPath could return
    // "Wrong".
    fake::SetIni("C:\\elsewhere\\quorvane.ini", "Settings", "ServiceName", "Wrong");
    SetSetting("Settings", "ServiceName", "Alpha");
    // The unit after the digits is dropped by the integer reading, so this yields 250.
    SetSetting("Process3", "PauseStart", "250ms");
    SetSetting("Process3", "Restart", "yes");
    char value[TextRoom];
    GetConfigText("Settings", "ServiceName", value);
    EXPECT_STREQ(value, "Alpha");
    EXPECT_EQ(GetConfigInteger("Process3", "PauseStart"), 250);
    EXPECT_TRUE(GetConfigFlag("Process3", "Restart"));
    // Nothing is set for Process4, so its default of 100 must appear and not the 250 of Process3.
    EXPECT_EQ(GetConfigInteger("Process4", "PauseStart"), 100);
}

TEST_F(ConfigTest, CutsALongValueTo499Characters) {
    // Longer than the room of 500, which holds 499 characters and the closing null.
    SetSetting("Process0", "CommandLine", std::string(700, 'c'));
    char value[TextRoom];
    GetConfigText("Process0", "CommandLine", value);
    EXPECT_EQ(std::string(value), std::string(499, 'c'));
}

// A lookup that fails may leave its room untouched: what the last lookup put
// there would pass for this setting (slot 1 launched slot 0's command line).
TEST_F(ConfigTest, AFailedLookupYieldsTheDefaultNotWhatTheRoomHeld) {
    SetSetting("Process0", "CommandLine", "C:\\bin\\p0.exe");
    SetSetting("Process1", "PauseStart", "250");
    char value[TextRoom];
    // Fills the room with slot 0's command line, so that a stale value would show in the next
    // lookup.
    GetConfigText("Process0", "CommandLine", value);
    fake::Fail("GetPrivateProfileStringA", 5);
    GetConfigText("Process1", "CommandLine", value);
    EXPECT_STREQ(value, "");
    // The failure is set up anew for the second lookup.
    fake::Fail("GetPrivateProfileStringA", 5);
    // The file does hold 250 for this setting, so 100 shows that the default was taken because the
    // lookup failed.
    EXPECT_EQ(GetConfigInteger("Process1", "PauseStart"), 100);
}

// Several keys from one read of their section give what a lookup of each
// gives: the INI text is put in the double both ways (ini_store.h), as Wine
// answers the two calls from one file.
TEST_F(ConfigTest, KeysReadTogetherFromTheirSectionMatchTheirOwnLookups) {
    const char* texts[] = {
        "[Process0]\r\nPauseEnd=2500\r\nStopRequest=CtrlC\r\n",
        "[Process0]\r\n  pauseend = 700 \r\nSTOPREQUEST=  All\r\n",          // case and blanks
        "[Process0]\r\nPauseEnd=\"900\"\r\nStopRequest='Close'\r\n",        // enclosing quotes dropped
        "[Process0]\r\nPauseEnd=\"900\r\nStopRequest=\"CtrlC'\r\n",          // quotes that do not enclose
        "[Process0]\r\nPauseEnd=1\r\nPauseEnd=2\r\nStopRequest=Close\r\nStopRequest=All\r\n",  // the first
        "[Process0]\r\nPauseEnd\r\nPauseEnd=3\r\n",                            // a line without '=' first: the default
        "[Process0]\r\n;PauseEnd=4\r\nStopRequest=\r\n",                       // a comment; an empty value
        "[Process0]\r\nCommandLine=x.exe\r\n",                                // both missing: the defaults
        "[Process1]\r\nPauseEnd=5\r\n",                                       // no section at all
        "[process0]\r\nPauseEnd=6\r\n[Process0]\r\nPauseEnd=7\r\n",           // the first of two sections
    };
    static constexpr ConfigKey Keys[] = {"PauseEnd", "StopRequest", "CommandLine"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SetUp();
        WriteIniText(text);
        char together[3][TextRoom];
        GetConfigTexts("Process0", Keys, 3, together);
        for (int i = 0; i < 3; ++i) {
            char alone[TextRoom];
            GetConfigText("Process0", Keys[i], alone);
            EXPECT_STREQ(together[i], alone) << Keys[i].Row().name;
        }
    }
}

// A key that "Settings" may set for every slot: the slot's own setting wins,
// even an empty one; then the one of "Settings"; then the default. The lookup
// asks both sections whatever the key's row says, so any slot key shows it.
TEST_F(ConfigTest, ASlotKeyFallsBackToSettingsThenToItsDefault) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[Process3]\r\nOutputKeep=30\r\n[Settings]\r\nOutputKeep=24\r\n", "30"},
        {"[Process3]\r\nOutputKeep=\r\n[Settings]\r\nOutputKeep=24\r\n", ""},
        {"[Process3]\r\nCommandLine=x.exe\r\n[Settings]\r\noutputkeep = 24\r\n", "24"},
        {"[Process2]\r\nOutputKeep=30\r\n[Settings]\r\nServiceName=Q\r\n", "5"},
        {"", "5"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        SetUp();
        WriteIniText(one.text);
        char value[TextRoom] = "left over";
        GetSlotConfigText(3, "OutputKeep", value);
        EXPECT_STREQ(value, one.expected);
    }
}

// A value past 499 characters is cut as its own lookup cuts it; a section
// too long to read whole falls back to one lookup per key.
TEST_F(ConfigTest, KeysReadTogetherAreCutAndFallBackToLookupsForAnOverlongSection) {
    static constexpr ConfigKey Keys[] = {"CommandLine", "PauseEnd"};
    char values[2][TextRoom];
    WriteIniText("[Process0]\r\nCommandLine=" + std::string(700, 'c') + "\r\nPauseEnd=12\r\n");
    GetConfigTexts("Process0", Keys, 2, values);
    EXPECT_EQ(std::string(values[0]), std::string(499, 'c'));
    EXPECT_STREQ(values[1], "12");

    SetUp();
    WriteIniText("[Process0]\r\nPauseEnd=34\r\nFiller=" + std::string(SectionRoom, 'f') + "\r\n");
    fake::ClearCalls();
    GetConfigTexts("Process0", Keys, 2, values);
    EXPECT_STREQ(values[0], "");
    EXPECT_STREQ(values[1], "34");
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA"}),
              (Lines{"GetPrivateProfileSectionA [Process0] size=32768",
                     "GetPrivateProfileStringA [Process0] CommandLine size=500",
                     "GetPrivateProfileStringA [Process0] PauseEnd size=500"}));
}

}  // namespace
