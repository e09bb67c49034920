// CreateProgramProcess: the quoting of a command line that is one path with
// spaces, and the handles a launched program inherits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/slot_rules.h"
#include "supervisor/launch/program_process.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// Pins two things about launching a slot's program: when a command line that is really one path
// with blanks gets quotes, and which handles the new process inherits. The rule is first tried
// alone, on a command line and file attributes given by hand. Then whole launches through
// ConfigureSlot and StartProcess show the lookups made and the line that reached the process. The
// last tests call CreateProgramProcess directly, because there the caller supplies the handles.
// The launches run against the platform double, whose recorded calls and processes are what the
// tests read.
constexpr uint32_t File = os::FILE_ATTRIBUTE_NORMAL;
// What a failed lookup returns. It has all bits set, the directory bit among them, so it has to be
// told apart by its whole value and not by testing single bits.
constexpr uint32_t Missing = os::INVALID_FILE_ATTRIBUTES;

struct QuoteCase {
    const char* commandLine;
    // The attributes of the whole command line taken as one file name, which the rule is handed
    // and does not look up itself.
    uint32_t wholeAttributes;
    bool quoted;
};

class QuoteRule : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteRule, QuotesOnlyAWholeExistingPathWithABlank) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QuotesWholeCommandLine(c.commandLine, c.wholeAttributes), c.quoted);
}

// A row turns true only when all conditions meet: a blank (space or tab), no quote anywhere in the
// line, and attributes of an existing file that is no folder. The 0x1 row keeps the rule from
// comparing for equality with FILE_ATTRIBUTE_NORMAL, since a file may carry further bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteRule,
    ::testing::Values(
        // What the profile lookup leaves of CommandLine="C:\qv\dir with space\prog.exe".
        QuoteCase{"C:\\qv\\dir with space\\prog.exe", File, true},
        QuoteCase{"C:\\qv\\dir with space\\prog.exe", os::FILE_ATTRIBUTE_NORMAL | 0x1, true},
        QuoteCase{"C:\\qv\\dir\twith tab\\prog.exe", File, true},
        // No such file: a program with arguments, as the platform splits it.
        QuoteCase{"C:\\qv\\dir with space\\prog.exe", Missing, false},
        QuoteCase{"C:\\bin\\worker.exe -n 1", Missing, false},
        // Quoted already, whole or in part.
        QuoteCase{"\"C:\\qv\\dir with space\\prog.exe\"", File, false},
        QuoteCase{"\"C:\\qv\\dir with space\\prog.exe\" --serve", Missing, false},
        QuoteCase{"C:\\bin\\tool.exe \"an argument\"", File, false},
        // Nothing to misread without a blank.
        QuoteCase{"C:\\qv\\prog.exe", File, false},
        // A folder is no program: the platform refuses it either way.
        QuoteCase{"C:\\qv\\dir with space", os::FILE_ATTRIBUTE_DIRECTORY, false}));

class ProgramProcessTest : public CoreTest {};

struct LaunchedLine {
    // Only a pointer is kept, so the text must outlive the tests: a literal, or a string with
    // static storage such as Spaced.
    const char* configured;
    bool declared;      // the whole command line is an existing file
    Lines lookups;      // GetFileAttributesA calls
    std::string passed;
};

class QuotedLaunch : public ProgramProcessTest, public ::testing::WithParamInterface<LaunchedLine> {};

TEST_P(QuotedLaunch, TheLaunchPassesTheCommandLineQuotedOnlyByTheRule) {
    const LaunchedLine& c = GetParam();
    if (c.declared) fake::SetFile(c.configured, "");
    ConfigureSlot(5, c.configured, {{"UserInterface", "Y"}});
    ASSERT_EQ(StartProcess(5), 1);
    // The full list is compared, order and repeats included. An empty list means that a line
    // already quoted, or one without a blank, must cost no lookup, even when a file is declared
    // under that name.
    EXPECT_EQ(fake::Calls({"GetFileAttributesA"}), c.lookups);
    ASSERT_EQ(fake::Processes().size(), 1u);
    EXPECT_EQ(fake::Processes()[0].commandLine, c.passed);
}

const std::string Spaced = "C:\\qv\\dir with space\\prog.exe";

// In the lookups of a missing path the whole line comes twice: first for the quoting rule, last as
// the longest run of words. A run without an extension is tried with ".exe" and then bare, as with
// "C:\qv\dir.exe" and "C:\qv\dir"; one that has a dot, such as "C:\bin\worker.exe", is tried only
// as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedLaunch,
    ::testing::Values(
        LaunchedLine{Spaced.c_str(), true, {"GetFileAttributesA " + Spaced}, "\"" + Spaced + "\""},
        // Not one whole path: each run of words is looked for, so that a
        // second program that would be mistaken for the first is seen.
        LaunchedLine{Spaced.c_str(),
                     false,
                     {"GetFileAttributesA " + Spaced + " => error 2", "GetFileAttributesA C:\\qv\\dir.exe => error 2",
                      "GetFileAttributesA C:\\qv\\dir => error 2",
                      "GetFileAttributesA C:\\qv\\dir with.exe => error 2",
                      "GetFileAttributesA C:\\qv\\dir with => error 2", "GetFileAttributesA " + Spaced + " => error 2"},
                     Spaced},
        LaunchedLine{"C:\\bin\\worker.exe -n 1",
                     false,
                     {"GetFileAttributesA C:\\bin\\worker.exe -n 1 => error 2",
                      "GetFileAttributesA C:\\bin\\worker.exe => error 2",
                      "GetFileAttributesA C:\\bin\\worker.exe -n => error 2",
                      "GetFileAttributesA C:\\bin\\worker.exe -n 1 => error 2"},
                     "C:\\bin\\worker.exe -n 1"},
        LaunchedLine{"\"C:\\qv\\dir with space\\prog.exe\" -n 1", true, {},
                     "\"C:\\qv\\dir with space\\prog.exe\" -n 1"},
        LaunchedLine{"C:\\qv\\prog.exe", true, {}, "C:\\qv\\prog.exe"}));

// A slot with a UserName goes through CreateProcessAsUserA, so the quoting has to hold on that
// path too, not only for CreateProcessA.
TEST_F(ProgramProcessTest, AnAccountLaunchIsQuotedAlike) {
    fake::SetFile(Spaced, "");
    ConfigureSlot(2, Spaced, {{"UserName", "bob"}, {"Password", "pw"}});
    ASSERT_EQ(StartProcess(2), 1);
    EXPECT_EQ(fake::Processes().at(0).commandLine, "\"" + Spaced + "\"");
    EXPECT_EQ(fake::Processes().at(0).call, "CreateProcessAsUserA");
    EXPECT_EQ(fake::Processes().at(0).inheritHandles, 0);
}

TEST_F(ProgramProcessTest, AFailedQuotedLaunchNamesTheConfiguredCommandLine) {
    fake::SetFile(Spaced, "");
    ConfigureSlot(2, Spaced, {{"UserInterface", "Y"}});
    fake::Fail("CreateProcessA", os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(StartProcess(2), 0);
    // The log shows the line as configured, without the added quotes, so that it can be matched
    // with the settings. Error 5 is the ERROR_ACCESS_DENIED set above.
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program '" + Spaced + "', error code = 5"});
}

// A 499-character path, the most a value holds, still fits with its quotes.
TEST_F(ProgramProcessTest, TheLongestCommandLineIsQuotedWhole) {
    // The 11 are the 7 characters of "C:\a b\" and the 4 of ".exe", which leaves 488 for the name.
    // With its quotes the line is 501 characters, so a buffer sized for the configured value alone
    // would cut it.
    std::string longest = "C:\\a b\\" + std::string(499 - 11, 'p') + ".exe";
    ASSERT_EQ(longest.size(), 499u);
    fake::SetFile(longest, "");
    ConfigureSlot(1, longest, {{"UserInterface", "Y"}});
    ASSERT_EQ(StartProcess(1), 1);
    EXPECT_EQ(fake::Processes().at(0).commandLine, "\"" + longest + "\"");
}

TEST_F(ProgramProcessTest, WithoutHandlesGivenTheProgramInheritsNothing) {
    ConfigureSlot(0, "C:\\bin\\p0.exe", {{"UserInterface", "Y"}});
    ASSERT_EQ(StartProcess(0), 1);
    fake::Process p = fake::Processes().at(0);
    EXPECT_EQ(p.inheritHandles, 0);
    // Exactly the priority class: the extended startup flag must be absent when the plain
    // StartupInfo is passed.
    EXPECT_EQ(p.creationFlags, os::NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(p.startup.cb, sizeof(os::StartupInfo));
    EXPECT_FALSE(p.handleList.has_value());
    EXPECT_EQ(fake::CallCount("CreateHandleListAttribute"), 0);
}

// Mere numbers, not handles opened here, so no test closes them and the open handle count can
// still come back to 0.
const os::Handle Given[] = {reinterpret_cast<os::Handle>(0x44), reinterpret_cast<os::Handle>(0x48)};

os::StartupInfo PlainStartup() {
    os::StartupInfo startup{};
    startup.cb = sizeof startup;
    // Without this flag the platform ignores wShowWindow.
    startup.dwFlags = os::STARTF_USESHOWWINDOW;
    startup.wShowWindow = os::SW_HIDE;
    return startup;
}

TEST_F(ProgramProcessTest, GivenHandlesAreTheOnlyOnesInheritedThroughTheHandleList) {
    os::StartupInfo startup = PlainStartup();
    os::ProcessInformation launched{};
    ASSERT_EQ(CreateProgramProcess(nullptr, "C:\\bin\\p0.exe", false, nullptr, &startup, Given, 2, &launched), 1);
    // The order matters: the list must exist before CreateProcessA reads it and may be freed only
    // afterwards. Inheritance has to be on (inherit=1) for a handle list to work, and the list
    // then narrows it to the handles named. The 0x80020 is NORMAL_PRIORITY_CLASS, 0x20, with
    // EXTENDED_STARTUPINFO_PRESENT, 0x80000.
    EXPECT_EQ(fake::Calls({"CreateHandleListAttribute", "CreateProcessA", "DeleteProcThreadAttributeList"}),
              (Lines{"CreateHandleListAttribute count=2",
                     "CreateProcessA cmd=C:\\bin\\p0.exe dir=(null) desktop=(null) show=0 flags=0x1 inherit=1 "
                     "priority=0x80020",
                     "DeleteProcThreadAttributeList attribute list"}));
    fake::Process p = fake::Processes().at(0);
    ASSERT_TRUE(p.handleList.has_value());
    EXPECT_EQ(*p.handleList, (std::vector<os::Handle>{Given[0], Given[1]}));
    // The size tells the platform that an attribute list follows the plain record, so it must
    // agree with the extended flag.
    EXPECT_EQ(p.startup.cb, sizeof(os::StartupInfoEx));
    EXPECT_EQ(p.startup.wShowWindow, os::SW_HIDE);
    // The caller's record is left as it was.
    EXPECT_EQ(startup.cb, sizeof(os::StartupInfo));
    // After a successful launch both handles belong to the caller; the count reaches 0 only once
    // they are closed.
    os::CloseHandle(launched.hThread);
    os::CloseHandle(launched.hProcess);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(ProgramProcessTest, AFailedLaunchWithHandlesKeepsItsErrorAndFreesTheList) {
    os::StartupInfo startup = PlainStartup();
    os::ProcessInformation launched{};
    fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateProgramProcess(nullptr, "C:\\bin\\p0.exe", false, nullptr, &startup, Given, 2, &launched), 0);
    // Read after the clean-up that follows the failed launch, so the clean-up must not replace the
    // error.
    EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fake::OpenHandleCount(), 0);

    // When the list cannot be made, the launch must stop there: going on without it would lose the
    // limit on what is inherited. The caller gets the list's own error, and the launch count is
    // still 0 after both attempts.
    fake::Fail("CreateHandleListAttribute", 8);
    EXPECT_EQ(CreateProgramProcess(nullptr, "C:\\bin\\p0.exe", false, nullptr, &startup, Given, 2, &launched), 0);
    EXPECT_EQ(os::GetLastError(), 8u);
    EXPECT_EQ(fake::LaunchCount(), 0);
}

}  // namespace
