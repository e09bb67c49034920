// The administration commands: each operation's calls, rights and messages,
// the restart of the service ("-b" alone), and the commands as ProgramMain
// carries them out. Their fault sweep is in fault_sweep_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "fault_sweep.h"
#include "paths/paths.h"
#include "test_support.h"

namespace {

// Written as the double records a call, so it is compared character for character. The exact
// rights are part of the text: a command that asks for fewer or more fails here even when it
// works. "-i" does not use this line, as it opens the manager with 0x2 alone.
const std::string OpenManager = "OpenSCManagerA machine=(null) database=(null) access=0xf003f";
// 0xf01ff is the same mask the service's descriptor grants to SY and BA further down, and which
// that test compares with SERVICE_ALL_ACCESS.
const std::string OpenQuorvane = "OpenServiceA Quorvane access=0xf01ff";
const std::string CloseQuorvane = "CloseServiceHandle service Quorvane";
const std::string CloseManager = "CloseServiceHandle manager";
// What "-i" gives the service, in the platform's descriptor language.
constexpr const char* ServiceSecurity = "D:(A;;0xf01ff;;;SY)(A;;0xf01ff;;;BA)(A;;0x2008d;;;AU)";

// Adds nothing to CoreTest but a suite name of its own. The table tests below call the inherited
// SetUp themselves between cases.
class AdminTest : public CoreTest {};

// One row calls an operation directly, without ProgramMain, so the expected messages hold only
// what the operation itself logs.
struct OperationCase {
    const char* title;
    // Runs after SetUp and before the operation, so the services it adds and the slots it
    // configures are there when the operation looks.
    std::function<void()> setup;
    // Gives back the operation's own result, where 1 is success and 0 failure; the exit status in
    // CommandCase runs the other way.
    std::function<int()> run;
    // Compared whole and in order, so an extra call, a missing one or two swapped ones all fail
    // the case.
    Lines actions;
    Lines messages;
};

// Reaches the double as "argc=3 argv=x|y|z": the count is passed separately, and the service's
// name is not among the arguments.
const char* const StartArguments[] = {"x", "y", "z"};

// Builds the table afresh on each call. The install case has to stay first, because the
// RecoverService test takes its calls with front() as the base of its own expectation.
std::vector<OperationCase> OperationCases() {
    return {
        {"install",
         [] {},
         [] { return InstallService(ModulePath, "Quorvane"); },
         {"OpenSCManagerA machine=(null) database=(null) access=0x2",
          "CreateServiceA Quorvane display=Quorvane access=0xf01ff type=0x110 start=2 error=1 "
          "path=\"C:\\qv\\quorvane.exe\" group=(null) tag=(null) dependencies=(null) account=(null) password=(null)",
          "ConvertStringSecurityDescriptorToSecurityDescriptorA " + std::string(ServiceSecurity) + " revision=1",
          "SetServiceObjectSecurity Quorvane information=0x4", "LocalFree descriptor", CloseQuorvane, CloseManager},
         {"Service Quorvane installed"}},
        {"remove, running: not stopped first",
         [] { fake::AddService("Quorvane"); },
         [] { return RemoveService("Quorvane"); },
         {OpenManager, OpenQuorvane, "DeleteService Quorvane", CloseQuorvane, CloseManager},
         {"Service Quorvane removed"}},
        {"kill: no wait for the stopped state",
         [] { fake::AddService("Beta", {.stopPendingPolls = 5}); },
         [] { return KillService("Beta"); },
         {OpenManager, "OpenServiceA Beta access=0xf01ff", "ControlService Beta code=1", "CloseServiceHandle service Beta",
          CloseManager},
         {}},
        {"run with three arguments",
         [] { fake::AddService("Beta", {.running = false}); },
         [] { return RunService("Beta", 3, StartArguments); },
         {OpenManager, "OpenServiceA Beta access=0xf01ff", "StartServiceA Beta argc=3 argv=x|y|z",
          "CloseServiceHandle service Beta", CloseManager},
         {}},
        {"run without arguments",
         [] { fake::AddService("Beta", {.running = false}); },
         [] { return RunService("Beta", 0, nullptr); },
         {OpenManager, "OpenServiceA Beta access=0xf01ff", "StartServiceA Beta argc=0 argv=(null)",
          "CloseServiceHandle service Beta", CloseManager},
         {}},
        {"bounce slot 3",
         [] {
             // The control code is 128 plus the slot, so slot 3 is sent as 131. Both the service
             // and its slot are set up, though the operation itself sends the code for slots that
             // have no program too.
             fake::AddService("Quorvane");
             ConfigureProgram(3);
         },
         [] { return BounceProcess("Quorvane", 3); },
         {OpenManager, OpenQuorvane, "ControlService Quorvane code=131", CloseQuorvane, CloseManager},
         {}},
        {"bounce slot 0",
         [] {
             // Slot 0 is the lower end of the range and gives 128, the first code used for a slot;
             // the upper end, 127, gives 255.
             fake::AddService("Quorvane");
             ConfigureProgram(0);
         },
         [] { return BounceProcess("Quorvane", 0); },
         {OpenManager, OpenQuorvane, "ControlService Quorvane code=128", CloseQuorvane, CloseManager},
         {}},
        {"bounce 127: every slot",
         [] { fake::AddService("Quorvane"); },
         [] { return BounceProcess("Quorvane", 127); },
         {OpenManager, OpenQuorvane, "ControlService Quorvane code=255", CloseQuorvane, CloseManager},
         {}},
        {"restart the service",
         [] { fake::AddService("Quorvane"); },
         [] { return RestartService("Quorvane"); },
         {OpenManager, OpenQuorvane, "ControlService Quorvane code=1", "QueryServiceStatus Quorvane",
          "StartServiceA Quorvane argc=0 argv=(null)", CloseQuorvane, CloseManager},
         {}},
    };
}

// Runs the successful path of each operation. The failing paths have tests of their own below.
TEST_F(AdminTest, EachOperationOpensWithItsRightsActsAndClosesServiceBeforeManager) {
    for (const OperationCase& c : OperationCases()) {
        SCOPED_TRACE(c.title);
        // The framework has run SetUp once before this body. Running it again for each case clears
        // the services and the log, without which the "installed" entry of the first case would
        // still stand in the messages of the second.
        SetUp();
        c.setup();
        EXPECT_EQ(c.run(), 1);
        // Includes the two closing calls, so it also fixes that the service handle goes before the
        // manager's.
        EXPECT_EQ(Actions(), c.actions);
        EXPECT_EQ(LogMessages(), c.messages);
        // An operation that succeeds says nothing to the user; what it did is in the log alone.
        EXPECT_EQ(fake::StandardError(), "");
        ExpectClosedNewestFirst();
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// Looks at the service's record instead of at the calls, and takes one service through its whole
// life. Each step builds on the one before, hence ASSERT on the results: a service that was not
// installed has no record to dereference.
TEST_F(AdminTest, TheOperationsLeaveTheirMarkInTheServiceDatabase) {
    ASSERT_EQ(InstallService(ModulePath, "Quorvane"), 1);
    // A copy, so it keeps the state just after the install while the later steps change the record
    // itself.
    fake::ServiceRecord installed = *fake::Service("Quorvane");
    EXPECT_EQ(installed.displayName, "Quorvane");
    EXPECT_EQ(installed.serviceType, 0x110u);
    EXPECT_EQ(installed.startType, os::SERVICE_AUTO_START);
    EXPECT_EQ(installed.errorControl, os::SERVICE_ERROR_NORMAL);
    // The quotes are part of the stored path. Without them a path with blanks would let Windows
    // try a shorter program name first.
    EXPECT_EQ(installed.binaryPath, "\"C:\\qv\\quorvane.exe\"");
    EXPECT_TRUE(installed.noGroupTagDependenciesAccountPassword);

    ASSERT_EQ(RunService("Quorvane", 3, StartArguments), 1);
    EXPECT_EQ(fake::Service("Quorvane")->startArguments, (Lines{"x", "y", "z"}));
    // Slot 12 goes out as 128 + 12 = 140, and the stop that follows as 1. The record keeps both in
    // the order sent.
    ASSERT_EQ(BounceProcess("Quorvane", 12), 1);
    ASSERT_EQ(KillService("Quorvane"), 1);
    EXPECT_EQ(fake::Service("Quorvane")->controls, (std::vector<uint32_t>{140, 1}));
    EXPECT_EQ(fake::Service("Quorvane")->state, os::SERVICE_STOPPED);
    // Deletion marks the record and does not erase it, which is why it can still be read on the
    // next line.
    ASSERT_EQ(RemoveService("Quorvane"), 1);
    EXPECT_TRUE(fake::Service("Quorvane")->deleted);
}

// Wine takes the failure actions and keeps nothing of them: only the double
// shows what "-i" set.
TEST_F(AdminTest, RecoverServiceSetsRestartsFiveSecondsApartThreeTimesResetAfterADay) {
    // The null pointer stands for a key that is absent from the INI, which has to behave as "No"
    // does.
    const char* const values[] = {"Yes", "No", nullptr};
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "missing");
        SetUp();
        // Written after SetUp, which starts each round from a new state, and before the install
        // that reads it.
        if (value) SetSetting("Settings", "RecoverService", value);
        ASSERT_EQ(InstallService(ModulePath, "Quorvane"), 1);
        std::optional<fake::ServiceRecord::FailureActions> set = fake::Service("Quorvane")->failureActions;
        Lines changes = fake::Calls({"ChangeServiceConfig2A"});
        if (value != nullptr && value[0] == 'Y') {
            // Fatal, because the lines below dereference the optional; an empty one would end in
            // undefined behaviour and not in a readable failure.
            ASSERT_TRUE(set.has_value());
            // The period is in seconds: 24 * 3600 = 86400.
            EXPECT_EQ(set->resetPeriod, 86400u);
            ASSERT_EQ(set->actions.size(), 3u);
            // Each delay is in milliseconds, so 5000 is five seconds. The same three pairs appear
            // in the recorded call as "1/5000,1/5000,1/5000".
            for (const os::ScAction& action : set->actions) {
                EXPECT_EQ(action.Type, os::SC_ACTION_RESTART);
                EXPECT_EQ(action.Delay, 5000u);
            }
            EXPECT_FALSE(set->rebootMessage);
            EXPECT_FALSE(set->command);
            // On the service once installed and secured, before its handle is closed.
            Lines expected = OperationCases().front().actions;
            // The last two entries of the install case are the two closing calls, so end() - 2
            // puts the change after "LocalFree descriptor" and before the service handle is
            // closed. A further call at the end of that case would shift this place.
            expected.insert(expected.end() - 2, "ChangeServiceConfig2A Quorvane level=2 reset=86400 reboot=(null) "
                                                "command=(null) actions=1/5000,1/5000,1/5000");
            EXPECT_EQ(Actions(), expected);
        } else {
            // Neither "No" nor a missing key makes the call at all; setting an empty list of
            // actions would fail here.
            EXPECT_FALSE(set.has_value());
            EXPECT_EQ(changes, Lines{});
        }
        // The entry is the same for the three values: the log does not tell whether restarts were
        // set.
        EXPECT_EQ(LogMessages(), Lines{"Service Quorvane installed"});
        ExpectClosedNewestFirst();
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// The rights of each group in a descriptor's DACL, for one with nothing but
// allow entries of hexadecimal masks: "D:(A;;0x...;;;SY)...".
std::map<std::string, uint32_t> AllowedRights(const std::string& descriptor) {
    std::map<std::string, uint32_t> rights;
    // Does not stop the function, which goes on to the entries and reports what else is wrong with
    // them.
    EXPECT_EQ(descriptor.substr(0, 2), "D:") << "anything but a DACL: " << descriptor;
    // Starts behind "D:" and moves from one entry to the next, each time to the character after
    // the closing bracket.
    for (size_t at = 2; at < descriptor.size();) {
        size_t end = descriptor.find(')', at);
        // Has to leave the loop. With no closing bracket found, end + 1 would wrap round to 0 and
        // the walk would begin again without end.
        if (descriptor[at] != '(' || end == std::string::npos) {
            ADD_FAILURE() << "not an entry at " << at << ": " << descriptor;
            break;
        }
        std::vector<std::string> fields;
        std::string entry = descriptor.substr(at + 1, end - at - 1);
        // Splits at each semicolon and keeps empty fields, since a field's meaning is its
        // position. "A;;0xf01ff;;;SY" becomes "A", "", "0xf01ff", "", "" and "SY".
        for (size_t from = 0;;) {
            size_t semicolon = entry.find(';', from);
            // For the last field semicolon is npos, and npos - from is still more than what is
            // left, so substr takes the rest of the entry.
            fields.push_back(entry.substr(from, semicolon - from));
            if (semicolon == std::string::npos) break;
            from = semicolon + 1;
        }
        EXPECT_EQ(fields.size(), 6u) << entry;
        EXPECT_EQ(fields[0], "A") << "not an allow entry: " << entry;
        EXPECT_EQ(fields[1], "") << "inheritance flags: " << entry;
        // Base 16 lets stoul accept the "0x" in front. emplace keeps the first entry of a group
        // and reports a second one as false; two entries would add up their rights in Windows,
        // which a map with one mask for each group cannot show.
        EXPECT_TRUE(rights.emplace(fields.back(), static_cast<uint32_t>(std::stoul(fields[2], nullptr, 16))).second)
            << "group twice: " << entry;
        at = end + 1;
    }
    return rights;
}

// Parses the descriptor into masks and compares the whole map, so a group too many fails as surely
// as a wrong mask. The text of the descriptor is fixed by the install case above.
TEST_F(AdminTest, InstallGivesTheServiceASecurityOnlyAdministratorsAndSystemCanSteer) {
    ASSERT_EQ(InstallService(ModulePath, "Quorvane"), 1);
    fake::ServiceRecord installed = *fake::Service("Quorvane");
    // Only the DACL may be set: owner, group and audit list stay as the system made them.
    EXPECT_EQ(installed.securityInformation, os::DACL_SECURITY_INFORMATION);
    // Given here as plain bits, so that the check below does not rest on the same constants as the
    // mask it examines.
    constexpr uint32_t Start = 0x0010, Stop = 0x0020, PauseContinue = 0x0040, UserDefinedControl = 0x0100,
                       ChangeConfig = 0x0002, Delete = 0x00010000, WriteDac = 0x00040000;
    // These five add up to the 0x2008d of the descriptor: 0x1 + 0x4 + 0x8 + 0x80 + 0x20000. They
    // let a user look at the service and change nothing.
    const uint32_t query = os::SERVICE_QUERY_CONFIG | os::SERVICE_QUERY_STATUS | os::SERVICE_ENUMERATE_DEPENDENTS |
                           os::SERVICE_INTERROGATE | os::READ_CONTROL;
    // No other group, interactive users included, has any right.
    EXPECT_EQ(AllowedRights(installed.security),
              (std::map<std::string, uint32_t>{{"SY", os::SERVICE_ALL_ACCESS},
                                               {"BA", os::SERVICE_ALL_ACCESS},
                                               {"AU", query}}));
    for (uint32_t steering : {Start, Stop, PauseContinue, UserDefinedControl, ChangeConfig, Delete, WriteDac}) {
        // Shows that the bit is one full access really contains. A mistyped bit would otherwise
        // pass the next check without proving anything.
        EXPECT_EQ(os::SERVICE_ALL_ACCESS & steering, steering);
        EXPECT_EQ(query & steering, 0u);
    }
}

// When the security cannot be set, the install deletes the service it has just created. Here that
// deletion fails as well, and both failures are logged in the order they happened.
TEST_F(AdminTest, AServiceWhoseSecurityCannotBeSetAndThatCannotBeRemovedIsReported) {
    fake::Fail("SetServiceObjectSecurity", os::ERROR_ACCESS_DENIED);
    fake::Fail("DeleteService", os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(InstallService(ModulePath, "Quorvane"), 0);
    EXPECT_EQ(LogMessages(), (Lines{"SetServiceObjectSecurity failed, error code = 5", "Failed to delete service Quorvane"}));
    ExpectClosedNewestFirst();
}

// The result is 0 and the new service is gone again: a service left behind would run with rights
// the install did not choose.
TEST_F(AdminTest, AServiceWhoseSecurityCannotBeSetIsNotLeftInstalled) {
    fake::Fail("SetServiceObjectSecurity", os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(InstallService(ModulePath, "Quorvane"), 0);
    EXPECT_TRUE(fake::Service("Quorvane")->deleted);
    // Exactly one deletion, and of the service just created.
    EXPECT_EQ(fake::Calls({"DeleteService"}), Lines{"DeleteService Quorvane"});
    ExpectClosedNewestFirst();
}

TEST_F(AdminTest, BounceRefusesASlotOutsideZeroTo127AfterTheOpening) {
    // 128 is the first number past the range. -1 matters because 128 + -1 is 127, a code below
    // those used for slots.
    for (int slot : {128, -1, 1000}) {
        SCOPED_TRACE(slot);
        SetUp();
        fake::AddService("Quorvane");
        EXPECT_EQ(BounceProcess("Quorvane", slot), 0);
        EXPECT_EQ(LogMessages(), Lines{"Invalid argument to BounceProcess: " + std::to_string(slot)});
        EXPECT_EQ(fake::StandardError(),
                  "quorvane: no slot " + std::to_string(slot) + ": give 0 to 126, or 127 for every slot\r\n");
        // No ControlService between opening and closing: the slot is checked after both handles
        // are open, and the refusal still closes them.
        EXPECT_EQ(Actions(), (Lines{OpenManager, OpenQuorvane, CloseQuorvane, CloseManager}));
    }
    // This time no service is added. Opening fails first with 1060, so the bad slot is never
    // mentioned, which fixes the order of the two checks.
    SetUp();
    EXPECT_EQ(BounceProcess("Quorvane", 128), 0);
    EXPECT_EQ(LogMessages(), Lines{"OpenService failed, error code = 1060"});
    ExpectClosedNewestFirst();
}

TEST_F(AdminTest, RestartServicePollsUntilStoppedThenStarts) {
    // The double answers "stop pending" to the first three queries and "stopped" to the fourth.
    fake::AddService("Quorvane", {.stopPendingPolls = 3});
    EXPECT_EQ(RestartService("Quorvane"), 1);
    const std::string query = "QueryServiceStatus Quorvane";
    // Four queries with three sleeps between them: the state is asked before the first sleep, so a
    // service that stops at once costs no delay, and there is no sleep after the answer that ends
    // the wait.
    EXPECT_EQ(Actions(), (Lines{OpenManager, OpenQuorvane, "ControlService Quorvane code=1", query, "Sleep 100", query,
                                "Sleep 100", query, "Sleep 100", query, "StartServiceA Quorvane argc=0 argv=(null)",
                                CloseQuorvane, CloseManager}));
    EXPECT_EQ(fake::Service("Quorvane")->state, os::SERVICE_RUNNING);
    EXPECT_EQ(fake::Service("Quorvane")->startCount, 1);
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(AdminTest, RestartServiceRetriesTheStartWhileTheOldProcessIsLeaving) {
    fake::AddService("Quorvane");
    // Fails the first three starts and lets the fourth through. Windows can report a service as
    // stopped while its process still exists, and 1056 is then a reason to wait and not a failure.
    fake::Fail("StartServiceA", os::ERROR_SERVICE_ALREADY_RUNNING, 1, 3);
    EXPECT_EQ(RestartService("Quorvane"), 1);
    EXPECT_EQ(fake::Calls({"StartServiceA", "Sleep"}),
              (Lines{"StartServiceA Quorvane argc=0 argv=(null) => error 1056", "Sleep 100",
                     "StartServiceA Quorvane argc=0 argv=(null) => error 1056", "Sleep 100",
                     "StartServiceA Quorvane argc=0 argv=(null) => error 1056", "Sleep 100",
                     "StartServiceA Quorvane argc=0 argv=(null)"}));
    // The three refused starts leave no trace in the log, since the restart succeeded in the end.
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(AdminTest, RestartServiceGivesUpStartingAfterAFewSeconds) {
    fake::AddService("Quorvane");
    // More failures than the restart will ever try, so it has to end by its own limit.
    fake::Fail("StartServiceA", os::ERROR_SERVICE_ALREADY_RUNNING, 1, 1000000);
    EXPECT_EQ(RestartService("Quorvane"), 0);
    EXPECT_EQ(LogMessages(), Lines{"StartService failed, error code = 1056"});
    int tries = fake::CallCount("StartServiceA");
    EXPECT_GT(tries, 1);
    // The limit is only held between one and ten seconds on the double's clock, so it can be tuned
    // without touching this test.
    EXPECT_GE(fake::Now(), 1000u);
    EXPECT_LE(fake::Now(), 10000u);
    // One sleep of 100 ms lies between two tries and none follows the last: 51 tries would take
    // 5000 ms.
    EXPECT_EQ(fake::Now(), 100u * static_cast<uint64_t>(tries - 1));
    ExpectClosedNewestFirst();
}

TEST_F(AdminTest, RestartServiceTimesOutWaitingForTheStop) {
    // Over a thousand million polls, far more than the 3000 sleeps of 100 ms that fit into the
    // wait.
    fake::AddService("Quorvane", {.stopPendingPolls = 1 << 30});
    EXPECT_EQ(RestartService("Quorvane"), 0);
    EXPECT_EQ(LogMessages(), Lines{"Timed out waiting for service Quorvane to stop"});
    // 300 seconds exactly, the figure the user is told in the "-b, never stops" case below.
    EXPECT_EQ(fake::Now(), 300000u);
    // Without a confirmed stop no start is attempted.
    EXPECT_EQ(fake::CallCount("StartServiceA"), 0);
    EXPECT_EQ(fake::Service("Quorvane")->state, os::SERVICE_STOP_PENDING);
    ExpectClosedNewestFirst();
}

// The refused stop is logged, but the restart goes on and counts as a success: the aim is a
// running service, and it runs.
TEST_F(AdminTest, RestartServiceStartsAServiceThatWasNotRunning) {
    fake::AddService("Quorvane", {.running = false});
    EXPECT_EQ(RestartService("Quorvane"), 1);
    EXPECT_EQ(LogMessages(), Lines{"ControlService failed, error code = 1062"});
    EXPECT_EQ(fake::Service("Quorvane")->state, os::SERVICE_RUNNING);
}

TEST_F(AdminTest, RestartServiceWaitsForAStopWhoseReplyWasLost) {
    // The stop takes effect although the call reports error 109. Taking that error for a refusal
    // and starting at once would meet a service that is still stopping.
    fake::AddService("Quorvane", {.stopPendingPolls = 2, .loseStopReply = true});
    EXPECT_EQ(RestartService("Quorvane"), 1);
    EXPECT_EQ(LogMessages(), Lines{"ControlService failed, error code = 109"});
    // Two answers of "stop pending" and then "stopped", so the wait ran in full after the failed
    // call.
    EXPECT_EQ(fake::CallCount("QueryServiceStatus"), 3);
    EXPECT_EQ(fake::Service("Quorvane")->startCount, 1);
    ExpectClosedNewestFirst();
}

// One row is a whole command as the user types it. Unlike OperationCase it names at most one call,
// as the complete order is already fixed above.
struct CommandCase {
    const char* title;
    // Without the program's name. Some rows use capital option letters, which have to work like
    // the small ones.
    std::vector<std::string> arguments;
    std::function<void()> setup;
    // The exit status: 0 when the command succeeded, 1 when it failed.
    int status;
    Lines messages;      // after the four startup entries
    std::string action;  // a call the command must make, or ""
    // The default lets the rows that print nothing leave this field out.
    std::string said = "";  // on standard error, the double wording each error's text
};

// A failure's line on standard error, as the double words the error's text.
std::string Said(const std::string& what, uint32_t error) {
    // Said("cannot start service Beta", 1056) gives "quorvane: cannot start service Beta: Text of
    // error 1056 (1056)" and a line end.
    return "quorvane: " + what + ": Text of error " + std::to_string(error) + " (" + std::to_string(error) + ")\r\n";
}

// Slots 0 and 3 have a program, so "-b 3" and "-b abc", which reads as 0, print no warning, while
// "-b 9" does.
void RunningWithSlots() {
    fake::AddService("Quorvane");
    for (int slot : {0, 3}) ConfigureProgram(slot);
}

TEST_F(AdminTest, TheCommandsLogTheirClosingEntries) {
    // The double holds no INI file: the name is the default, and a failure to
    // find the service says so.
    const std::string noIni = "quorvane: no INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default\r\n";
    const std::string noQuorvane = Said("cannot open service Quorvane", 1060) + noIni;
    const CommandCase cases[] = {
        {"-b 3", {"-b", "3"}, RunningWithSlots, 0, {"Bounced process 3"}, "ControlService Quorvane code=131"},
        {"-b 127", {"-b", "127"}, [] { fake::AddService("Quorvane"); }, 0, {"Bounced process 127"},
         "ControlService Quorvane code=255"},
        // A typo restarts nothing: refused before the manager is opened.
        {"-b abc", {"-B", "abc"}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: \"abc\"", "Failed to bounce process \"abc\""}, "",
         "quorvane: no slot \"abc\": give 0 to 126, or 127 for every slot\r\n"},
        {"-b \"\"", {"-b", ""}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: \"\"", "Failed to bounce process \"\""}, "",
         "quorvane: no slot \"\": give 0 to 126, or 127 for every slot\r\n"},
        {"-b 1e3", {"-b", "1e3"}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: \"1e3\"", "Failed to bounce process \"1e3\""}, "",
         "quorvane: no slot \"1e3\": give 0 to 126, or 127 for every slot\r\n"},
        {"-b \" +3 \"", {"-b", " +3 "}, RunningWithSlots, 0, {"Bounced process 3"}, "ControlService Quorvane code=131"},
        // The INI may be newer than what the service read: the request goes.
        {"-b 9, no program in the INI", {"-b", "9"}, RunningWithSlots, 0, {"Bounced process 9"},
         "ControlService Quorvane code=137",
         "quorvane: warning: slot 9 has no program in the INI (no \"CommandLine\" of more than 4 characters in "
         "[Process9]); the restart is sent all the same\r\n"},
        {"-b 128", {"-b", "128"}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: 128", "Failed to bounce process 128"}, "",
         "quorvane: no slot 128: give 0 to 126, or 127 for every slot\r\n"},
        {"-b -1", {"-b", "-1"}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: -1", "Failed to bounce process -1"}, "",
         "quorvane: no slot -1: give 0 to 126, or 127 for every slot\r\n"},
        // 128 + 4294967295 would wrap round to 127: the number is held at its limit instead.
        {"-b 4294967423", {"-b", "4294967423"}, RunningWithSlots, 1,
         {"Invalid argument to BounceProcess: 2147483647", "Failed to bounce process 2147483647"}, "",
         "quorvane: no slot 2147483647: give 0 to 126, or 127 for every slot\r\n"},
        {"-b 3, stopped", {"-b", "3"}, [] { fake::AddService("Quorvane", {.running = false}); ConfigureProgram(3); }, 1,
         {"ControlService failed, error code = 1062", "Failed to bounce process 3"}, "",
         Said("cannot send the restart of slot 3 to service Quorvane", 1062)},
        {"-b 127, stopped", {"-b", "127"}, [] { fake::AddService("Quorvane", {.running = false}); }, 1,
         {"ControlService failed, error code = 1062", "Failed to bounce process 127"}, "",
         Said("cannot send the restart of every slot to service Quorvane", 1062)},
        {"-b 3, no service", {"-b", "3"}, [] {}, 1,
         {"OpenService failed, error code = 1060", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default", "Failed to bounce process 3"}, "", noQuorvane},
        {"-b 200, no service", {"-b", "200"}, [] {}, 1,
         {"OpenService failed, error code = 1060", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default", "Failed to bounce process 200"}, "", noQuorvane},
        {"-b 3, no manager", {"-b", "3"}, [] { fake::Fail("OpenSCManagerA", os::ERROR_ACCESS_DENIED); }, 1,
         {"OpenSCManager failed, error code = 5", "Failed to bounce process 3"}, "",
         Said("cannot open the Service Control Manager", 5)},
        {"-k", {"-k", "Beta"}, [] { fake::AddService("Beta"); }, 0, {"Killed service Beta"},
         "ControlService Beta code=1"},
        {"-K, not running", {"-K", "Beta"}, [] { fake::AddService("Beta", {.running = false}); }, 1,
         {"ControlService failed, error code = 1062", "Failed to kill service Beta"}, "",
         Said("cannot stop service Beta", 1062)},
        {"-k, an error without a text", {"-k", "Gamma"}, [] { fake::Fail("FormatMessageA", 317); }, 1,
         {"OpenService failed, error code = 1060", "Failed to kill service Gamma"}, "",
         "quorvane: cannot open service Gamma: unknown error (1060)\r\n"},
        {"-k, no service", {"-k", "Gamma"}, [] {}, 1,
         {"OpenService failed, error code = 1060", "Failed to kill service Gamma"}, "",
         Said("cannot open service Gamma", 1060)},
        {"-r with three arguments", {"-r", "Beta", "x", "y", "z"}, [] { fake::AddService("Beta", {.running = false}); },
         0, {"Ran service Beta"}, "StartServiceA Beta argc=3 argv=x|y|z"},
        {"-R, running", {"-R", "Beta"}, [] { fake::AddService("Beta"); }, 1,
         {"StartService failed, error code = 1056", "Failed to run service Beta"},
         "StartServiceA Beta argc=0 argv=(null) => error 1056", Said("cannot start service Beta", 1056)},
        {"-r, no service", {"-r", "Gamma"}, [] {}, 1,
         {"OpenService failed, error code = 1060", "Failed to run service Gamma"}, "",
         Said("cannot open service Gamma", 1060)},
        {"-i", {"-i"}, [] {}, 0, {"Service Quorvane installed"}, ""},
        {"-i, installed", {"-i"}, [] { fake::AddService("Quorvane"); }, 1,
         {"Failed to create service Quorvane, error code = 1073", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default"}, "",
         Said("cannot create service Quorvane", 1073) + noIni},
        {"-i, no right to create", {"-i"}, [] { fake::Fail("OpenSCManagerA", os::ERROR_ACCESS_DENIED); }, 1,
         {"OpenSCManager failed, error code = 5"}, "", Said("cannot open the Service Control Manager", 5)},
        {"-i, security refused and the service undeletable", {"-i"},
         [] {
             fake::Fail("SetServiceObjectSecurity", os::ERROR_ACCESS_DENIED);
             fake::Fail("DeleteService", os::ERROR_SERVICE_MARKED_FOR_DELETE);
         },
         1, {"SetServiceObjectSecurity failed, error code = 5", "Failed to delete service Quorvane"}, "",
         Said("cannot set the security of service Quorvane", 5) +
             Said("cannot delete service Quorvane again either: remove it with -u", 1072)},
        {"-u, running", {"-u"}, [] { fake::AddService("Quorvane"); }, 0, {"Service Quorvane removed"}, ""},
        {"-u, marked for deletion", {"-u"},
         [] {
             fake::AddService("Quorvane");
             fake::Fail("DeleteService", os::ERROR_SERVICE_MARKED_FOR_DELETE);
         },
         1, {"Failed to delete service Quorvane"}, "", Said("cannot delete service Quorvane", 1072)},
        {"-u, no service", {"-U"}, [] {}, 1, {"OpenService failed, error code = 1060", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default"}, "", noQuorvane},
        {"-b", {"-b"}, [] { fake::AddService("Quorvane"); }, 0, {}, "StartServiceA Quorvane argc=0 argv=(null)"},
        // The stop of a stopped service fails as it should: nothing to say.
        {"-b, stopped", {"-b"}, [] { fake::AddService("Quorvane", {.running = false}); }, 0,
         {"ControlService failed, error code = 1062"}, "StartServiceA Quorvane argc=0 argv=(null)"},
        {"-b, never stops", {"-b"}, [] { fake::AddService("Quorvane", {.stopPendingPolls = 1 << 30}); }, 1,
         {"Timed out waiting for service Quorvane to stop"}, "",
         "quorvane: service Quorvane did not stop within 300 seconds\r\n"},
        {"-b, no service", {"-b"}, [] {}, 1, {"OpenService failed, error code = 1060", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default"}, "", noQuorvane},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        c.setup();
        EXPECT_EQ(RunProgram(c.arguments), c.status);
        Lines messages = LogMessages();
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(Lines(messages.begin() + 4, messages.end()), c.messages);
        EXPECT_EQ(fake::StandardError(), c.said);
        EXPECT_EQ(fake::StandardOutput(), "");
        if (!c.action.empty()) {
            Lines actions = Actions();
            EXPECT_NE(std::find(actions.begin(), actions.end(), c.action), actions.end()) << c.action;
        }
        ExpectClosedNewestFirst();
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(AdminTest, InstallingTwiceFailsTheSecondTimeWithAlreadyExists) {
    EXPECT_EQ(RunProgram({"-i"}), 0);
    EXPECT_EQ(RunProgram({"-i"}), 1);
    Lines messages = LogMessages();
    ASSERT_EQ(messages.size(), 11u);
    EXPECT_EQ(messages[4], "Service Quorvane installed");
    EXPECT_EQ(messages[9], "Failed to create service Quorvane, error code = 1073");
    EXPECT_EQ(messages[10], "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default");
}

// A command on the configured service that finds none of that name (or,
// for "-i", one already) names the INI that is missing or cannot be read,
// since the name was then the default; with the INI there, or for a name
// given on the command line, it says nothing more.
TEST_F(AdminTest, AMissingOrUnreadableIniIsNamedWhenTheDefaultNameFindsNoService) {
    const struct {
        const char* ini;  // "missing", "unreadable" or "present"
        std::vector<std::string> arguments;
        bool installed;
        bool named;
    } cases[] = {
        {"missing", {"-u"}, false, true},       {"missing", {"-c"}, false, true},
        {"missing", {"-b"}, false, true},       {"missing", {"-b", "3"}, false, true},
        {"missing", {"-i"}, true, true},        {"missing", {"-s"}, false, true},
        {"missing", {"-k", "Quorvane"}, false, false},
        {"missing", {"-b", "3"}, true, false},  // found, and stopped: the name is not the cause
        {"unreadable", {"-u"}, false, true},    {"unreadable", {"-s", "json"}, false, true},
        {"present", {"-u"}, false, false},      {"present", {"-s"}, false, false},
    };
    for (const auto& c : cases) {
        std::string title = std::string(c.ini) + ":";
        for (const std::string& argument : c.arguments) title += " " + argument;
        SCOPED_TRACE(title);
        SetUp();
        if (c.installed) fake::AddService("Quorvane", {.running = false});
        if (std::string(c.ini) != "missing") fake::SetFile(TestIniPath, "[Process0]\r\nPassword=s3cret\r\n");
        // The INI's reads, and for "-s" the status file's three tries between
        // them: the sweep tables keep the others.
        if (std::string(c.ini) == "unreadable")
            fake::Fail("ReadWholeFile", os::ERROR_ACCESS_DENIED, 1, c.arguments[0] == "-s" ? 5 : 2);
        EXPECT_NE(RunProgram(c.arguments), 0);
        const bool quiet = c.arguments[0] == "-s";
        std::string said = fake::StandardError();
        std::string missingLine = "quorvane: no INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default\r\n";
        std::string unreadableLine = "quorvane: cannot read the INI at C:\\qv\\quorvane.ini (Text of error 5, 5): the service "
                                     "name Quorvane is the default\r\n";
        const std::string& line = std::string(c.ini) == "missing" ? missingLine : unreadableLine;
        EXPECT_EQ(said.find(line) != std::string::npos, c.named) << said;
        EXPECT_EQ(said.size() >= line.size() && said.substr(said.size() - line.size()) == line, c.named) << said;
        Lines messages = LogMessages();
        std::string logged = std::string(c.ini) == "missing"
                                 ? "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default"
                                 : "Cannot read the INI at C:\\qv\\quorvane.ini, error code = 5: the service name Quorvane is "
                                   "the default";
        EXPECT_EQ(std::count(messages.begin(), messages.end(), logged), c.named && !quiet ? 1 : 0);
        EXPECT_EQ(said.find("s3cret"), std::string::npos);
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

}  // namespace
