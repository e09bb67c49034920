// The decoding of the command line into the one action of a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// One row pairs the arguments of a run with what the decoded Command must hold. The test compares
// the action for every row but the other fields only where that action uses them, so a 0, nullptr
// or {} in a row is often just a filler and proves nothing.
struct DecodingCase {
    std::vector<std::string> arguments;  // after the program's name
    Action action;
    // Compared only for BounceProcess. It can be out of range on purpose: "-1" is expected as -1,
    // since the decoding reads the number and does not judge it.
    int slot;
    // A text here must match. A nullptr is checked as null only for ShowStatus, BounceProcess and
    // ApplyEdits; for the other actions it means the name is not looked at.
    const char* name;
    // Compared, in count and order, only for RunService and SetUpFromPackage.
    std::vector<std::string> startArguments;
};

// For "-b" the slot and the name work together: "3" gives slot 3 and no name, while "3x" gives
// slot 3 and keeps "3x" as the name, which marks the text as no clean number. Numbers too large
// must stop at INT32_MAX: 4294967297 is 2^32 + 1, so cutting it to 32 bits would turn it into slot
// 1. An argument list that fits no option is expected as RunAsService, the same as no arguments.
const DecodingCase DecodingCases[] = {
    {{}, Action::RunAsService, 0, nullptr, {}},
    {{"-u"}, Action::RemoveService, 0, nullptr, {}},
    {{"-U"}, Action::RemoveService, 0, nullptr, {}},
    {{"-i"}, Action::InstallService, 0, nullptr, {}},
    {{"-I"}, Action::InstallService, 0, nullptr, {}},
    {{"-c"}, Action::ChangeService, 0, nullptr, {}},
    {{"-C"}, Action::ChangeService, 0, nullptr, {}},
    {{"-b"}, Action::RestartService, 0, nullptr, {}},
    {{"-B"}, Action::RestartService, 0, nullptr, {}},
    {{"-b", "3"}, Action::BounceProcess, 3, nullptr, {}},
    {{"-B", "126"}, Action::BounceProcess, 126, nullptr, {}},
    // Text that is no number is kept as given, to be refused; a sign and
    // blanks around the digits read as before.
    {{"-b", "abc"}, Action::BounceProcess, 0, "abc", {}},
    {{"-b", ""}, Action::BounceProcess, 0, "", {}},
    {{"-b", "1e3"}, Action::BounceProcess, 1, "1e3", {}},
    {{"-b", "3x"}, Action::BounceProcess, 3, "3x", {}},
    {{"-b", "-"}, Action::BounceProcess, 0, "-", {}},
    {{"-b", "-1"}, Action::BounceProcess, -1, nullptr, {}},
    {{"-b", " +7 "}, Action::BounceProcess, 7, nullptr, {}},
    {{"-b", "\t12"}, Action::BounceProcess, 12, nullptr, {}},
    {{"-b", "4294967297"}, Action::BounceProcess, INT32_MAX, nullptr, {}},
    {{"-b", "4294967423"}, Action::BounceProcess, INT32_MAX, nullptr, {}},
    {{"-t"}, Action::CheckConfiguration, 0, nullptr, {}},
    {{"-T"}, Action::CheckConfiguration, 0, nullptr, {}},
    {{"-t", "staged.ini"}, Action::CheckConfiguration, 0, "staged.ini", {}},
    {{"-t", "a", "b"}, Action::RunAsService, 0, nullptr, {}},
    {{"-k", "Alpha"}, Action::KillService, 0, "Alpha", {}},
    {{"-K", "Alpha"}, Action::KillService, 0, "Alpha", {}},
    {{"-r", "Alpha"}, Action::RunService, 0, "Alpha", {}},
    {{"-R", "Alpha"}, Action::RunService, 0, "Alpha", {}},
    {{"-r", "Alpha", "x"}, Action::RunService, 0, "Alpha", {"x"}},
    {{"-r", "Alpha", "x", "y", "z"}, Action::RunService, 0, "Alpha", {"x", "y", "z"}},
    {{"-p"}, Action::ProtectPassword, 0, nullptr, {}},
    {{"-f"}, Action::RunInConsole, 0, nullptr, {}},
    {{"-F"}, Action::RunInConsole, 0, nullptr, {}},
    {{"-f", "x"}, Action::RunAsService, 0, nullptr, {}},
    // The console run's child: the id as given, for the child to read.
    {{"--send-ctrl-c", "1234"}, Action::SendCtrlC, 0, "1234", {}},
    {{"--Send-Ctrl-C", "x"}, Action::SendCtrlC, 0, "x", {}},
    {{"--send-ctrl-c"}, Action::RunAsService, 0, nullptr, {}},
    {{"--send-ctrl-c", "1", "2"}, Action::RunAsService, 0, nullptr, {}},
    // The MSI package's steps: its settings as given, however many; the
    // service to stop.
    {{"--from-package"}, Action::SetUpFromPackage, 0, nullptr, {}},
    {{"--from-package", "ServiceName=Workers", "StartType="}, Action::SetUpFromPackage, 0, nullptr,
     {"ServiceName=Workers", "StartType="}},
    {{"--FROM-PACKAGE", "a", "b", "c", "d"}, Action::SetUpFromPackage, 0, nullptr, {"a", "b", "c", "d"}},
    {{"--package-stop", "Workers"}, Action::StopForPackage, 0, "Workers", {}},
    {{"--package-stop"}, Action::RunAsService, 0, nullptr, {}},
    {{"--package-stop", "a", "b"}, Action::RunAsService, 0, nullptr, {}},
    {{"-P"}, Action::ProtectPassword, 0, nullptr, {}},
    // The status: the form in any case comes out in lower case; any other
    // word is left for the command to refuse.
    {{"-s"}, Action::ShowStatus, 0, nullptr, {}},
    {{"-S"}, Action::ShowStatus, 0, nullptr, {}},
    {{"-s", "json"}, Action::ShowStatus, 0, "json", {}},
    {{"-s", "JSON"}, Action::ShowStatus, 0, "json", {}},
    {{"-S", "Prom"}, Action::ShowStatus, 0, "prom", {}},
    {{"-s", "xml"}, Action::ShowStatus, 0, "xml", {}},
    {{"-s", "json", "x"}, Action::RunAsService, 0, nullptr, {}},
    // Applying edits: "plan" in any case; any other word is left for the command to refuse.
    {{"-a"}, Action::ApplyEdits, 0, nullptr, {}},
    {{"-A"}, Action::ApplyEdits, 0, nullptr, {}},
    {{"-a", "plan"}, Action::ApplyEdits, 0, "plan", {}},
    {{"-a", "PLAN"}, Action::ApplyEdits, 0, "plan", {}},
    {{"-a", "now"}, Action::ApplyEdits, 0, "now", {}},
    {{"-a", "plan", "x"}, Action::RunAsService, 0, nullptr, {}},
    {{"-h"}, Action::ShowHelp, 0, nullptr, {}},
    {{"-H"}, Action::ShowHelp, 0, nullptr, {}},
    {{"-?"}, Action::ShowHelp, 0, nullptr, {}},
    {{"/?"}, Action::ShowHelp, 0, nullptr, {}},
    {{"--help"}, Action::ShowHelp, 0, nullptr, {}},
    {{"--HELP"}, Action::ShowHelp, 0, nullptr, {}},
    {{"-v"}, Action::ShowVersion, 0, nullptr, {}},
    {{"-V"}, Action::ShowVersion, 0, nullptr, {}},
    {{"--version"}, Action::ShowVersion, 0, nullptr, {}},
    {{"-h", "x"}, Action::RunAsService, 0, nullptr, {}},
    {{"--hel"}, Action::RunAsService, 0, nullptr, {}},
    {{"--versions"}, Action::RunAsService, 0, nullptr, {}},
    {{"/h"}, Action::RunAsService, 0, nullptr, {}},
    {{"-??"}, Action::RunAsService, 0, nullptr, {}},
    // Counts the table does not list for an option run the service.
    {{"-b", "3", "x"}, Action::RunAsService, 0, nullptr, {}},
    {{"-k"}, Action::RunAsService, 0, nullptr, {}},
    {{"-k", "Alpha", "x"}, Action::RunAsService, 0, nullptr, {}},
    {{"-r"}, Action::RunAsService, 0, nullptr, {}},
    {{"-u", "extra"}, Action::RunAsService, 0, nullptr, {}},
    {{"-i", "extra"}, Action::RunAsService, 0, nullptr, {}},
    {{"-c", "Other"}, Action::RunAsService, 0, nullptr, {}},
    {{"-p", "secret"}, Action::RunAsService, 0, nullptr, {}},
    // Unknown options and near misses run the service.
    {{"-x"}, Action::RunAsService, 0, nullptr, {}},
    {{"-x", "Alpha"}, Action::RunAsService, 0, nullptr, {}},
    {{"u"}, Action::RunAsService, 0, nullptr, {}},
    {{"/u"}, Action::RunAsService, 0, nullptr, {}},
    {{"--u"}, Action::RunAsService, 0, nullptr, {}},
    {{"-uu"}, Action::RunAsService, 0, nullptr, {}},
    {{"-"}, Action::RunAsService, 0, nullptr, {}},
    {{""}, Action::RunAsService, 0, nullptr, {}},
    {{"-U", "-i"}, Action::RunAsService, 0, nullptr, {}},
};

// Brackets keep the borders visible in a failure message: {"-b", ""} becomes "[-b][]", which plain
// joining would not tell from {"-b"}. No arguments at all give an empty text.
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += "[" + argument + "]";
    return text;
}

// Each row is turned into an argument vector shaped like the one main receives, then decoded and
// compared.
TEST(DecodeCommandLine, FollowsTheDecodingTable) {
    for (const DecodingCase& c : DecodingCases) {
        // Names the row in each failure reported during this pass, as the checks below are shared
        // by all rows.
        SCOPED_TRACE(Joined(c.arguments));
        std::vector<const char*> argv{"quorvane.exe"};
        // The pointers go into the strings of the table, which lives for the whole program, so a
        // name or argument list pointing into argv can still be read after the call.
        for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
        // C ends argv with a null pointer that argc does not count.
        argv.push_back(nullptr);
        // The added 1 is the program's name: {"-b", "3"} passes a count of 3, with 4 pointers in
        // argv.
        Command command = DecodeCommandLine(static_cast<int>(c.arguments.size() + 1), argv.data());
        EXPECT_EQ(command.action, c.action);
        if (c.action == Action::BounceProcess) {
            EXPECT_EQ(command.slot, c.slot);
        }
        // An empty name is not a null one: for {"-b", ""} the name must be present and empty.
        if (c.name != nullptr) {
            ASSERT_NE(command.name, nullptr);
            // Compares the text, not the pointer, as "JSON" has to come out as "json".
            EXPECT_STREQ(command.name, c.name);
        } else if (c.action == Action::ShowStatus || c.action == Action::BounceProcess ||
                   c.action == Action::ApplyEdits) {
            // Here null carries meaning: no word was given or, for "-b", the number was read
            // whole.
            EXPECT_EQ(command.name, nullptr);
        }
        if (c.action == Action::RunService || c.action == Action::SetUpFromPackage) {
            // An ASSERT, because the loop below indexes the decoded arguments by the expected
            // count. The service's name is not counted: {"-r", "Alpha", "x"} expects 1.
            ASSERT_EQ(command.argumentCount, static_cast<int>(c.startArguments.size()));
            // With no start arguments "-r" must give a null list, not an empty one; for
            // "--from-package" only the count of 0 is checked.
            if (c.startArguments.empty() && c.action == Action::RunService) {
                EXPECT_EQ(command.arguments, nullptr);
            }
            for (size_t i = 0; i < c.startArguments.size(); ++i)
                EXPECT_STREQ(command.arguments[i], c.startArguments[i].c_str());
        }
    }
}

// The actions are listed by hand, so a new one is tested only once it is added here.
TEST(IsQuietAction, OnlyTheReadOnlyCommandsAreQuiet) {
    // The number printed on failure is the enumerator's value, the only sign of which action in
    // the list failed.
    for (Action action : {Action::RunAsService, Action::RemoveService, Action::InstallService,
                          Action::RestartService, Action::BounceProcess, Action::KillService,
                          Action::RunService, Action::ApplyEdits})
        EXPECT_FALSE(IsQuietAction(action)) << static_cast<int>(action);
    // The answer depends on the action alone, not on its arguments: "-a plan" decodes to
    // ApplyEdits and so counts as not quiet, just like "-a".
    EXPECT_TRUE(IsQuietAction(Action::ProtectPassword));
    EXPECT_TRUE(IsQuietAction(Action::CheckConfiguration));
    EXPECT_TRUE(IsQuietAction(Action::ShowStatus));
    EXPECT_TRUE(IsQuietAction(Action::ShowHelp));
    EXPECT_TRUE(IsQuietAction(Action::ShowVersion));
}

}  // namespace
