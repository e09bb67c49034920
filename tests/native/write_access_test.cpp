// Who besides SYSTEM, Administrators and TrustedInstaller may change a file,
// from its owner and access list; and "-t" naming them for the files the
// service reads and runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/write_access.h"
#include "ini_store.h"
#include "test_support.h"

namespace {

constexpr const char* System = "S-1-5-18";
constexpr const char* Admins = "S-1-5-32-544";
constexpr const char* Installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* Alice = "S-1-5-21-1-2-3-1001";
// Shares no bit with the rights that count as changing: write data 0x2, append data 0x4, delete
// child 0x40, DELETE 0x10000, WRITE_DAC 0x40000 and WRITE_OWNER 0x80000.
constexpr uint32_t ReadExecute = 0x1200A9;
constexpr uint8_t Allowed = os::ACCESS_ALLOWED_ACE_TYPE;
constexpr uint8_t Denied = 1;

struct WritersCase {
    const char* title;
    std::string owner;
    // False means no access list at all, which lets everyone in; true with no entries means an
    // empty list, which grants nobody anything.
    bool hasDacl;
    std::vector<os::AccessEntry> entries;
    // The expected names in order: the owner first if it counts, then the principals of the
    // entries. Well-known groups appear by name, a user as the bare SID.
    std::vector<std::string> writers;
};

void PrintTo(const WritersCase& c, std::ostream* out) { *out << c.title; }

// Needs no reset of the double, since UntrustedWriters gets the owner and the entries as
// arguments.
class WritersTest : public ::testing::TestWithParam<WritersCase> {};

TEST_P(WritersTest, NamesEachPrincipalBesidesTheMachinesOwnThatMayChangeIt) {
    const WritersCase& c = GetParam();
    EXPECT_EQ(UntrustedWriters(c.owner, c.hasDacl, c.entries), c.writers);
}

// A function rather than a constant table, because the loops at its end append a row for each
// single right.
std::vector<WritersCase> Cases() {
    std::vector<WritersCase> cases = {
        {"the machine's own only", Admins, true,
         {{Allowed, 0, 0x1F01FF, System}, {Allowed, 0, 0x1F01FF, Admins}, {Allowed, 0, 0x1F01FF, Installer},
          {Allowed, 0, ReadExecute, "S-1-5-32-545"}},
         {}},
        {"read and execute for everyone", System, true, {{Allowed, 0, ReadExecute, "S-1-1-0"}}, {}},
        {"a user owns it", Alice, true, {{Allowed, 0, 0x1F01FF, System}}, {Alice}},
        {"no access list: everyone", Admins, false, {}, {"Everyone"}},
        {"full control for Users", Admins, true, {{Allowed, 0, 0x1F01FF, "S-1-5-32-545"}}, {"Users"}},
        {"inherited from the folder counts", Admins, true,
         {{Allowed, os::INHERITED_ACE, os::FILE_WRITE_DATA, "S-1-5-11"}}, {"Authenticated Users"}},
        {"for the children only does not", Admins, true,
         {{Allowed, os::INHERIT_ONLY_ACE | 0x3, 0x1F01FF, "S-1-3-0"}}, {}},
        {"a denied entry grants nothing", Admins, true, {{Denied, 0, 0x1F01FF, "S-1-1-0"}}, {}},
        {"each principal once, in order", Alice, true,
         {{Allowed, 0, os::WRITE_DAC, "S-1-1-0"}, {Allowed, 0, os::DELETE, Alice}, {Allowed, 0, os::DELETE, "S-1-1-0"}},
         {Alice, "Everyone"}},
        // What Wine gives every file in a prefix: its user owns it, with full control.
        {"as under Wine", "S-1-5-21-0-0-0-1000", true,
         {{Allowed, 0, 0x1F01FF, System}, {Allowed, 0, 0x1F01FF, "S-1-5-21-0-0-0-1000"},
          {Allowed, 0, ReadExecute, "S-1-1-0"}},
         {"S-1-5-21-0-0-0-1000"}},
    };
    // Each right that changes the object, alone; and the rights that do not.
    for (uint32_t right : {os::FILE_WRITE_DATA, os::FILE_APPEND_DATA, os::FILE_DELETE_CHILD, os::DELETE, os::WRITE_DAC,
                           os::WRITE_OWNER, os::GENERIC_ALL, os::GENERIC_WRITE})
        cases.push_back({"one changing right", Admins, true, {{Allowed, 0, right, "S-1-5-32-545"}}, {"Users"}});
    // Changing attributes alters neither the content nor who has access, so these rows expect an
    // empty list.
    for (uint32_t right : {ReadExecute, 0x00000100u /* write attributes */, 0x00000010u /* write extended attributes */,
                           0x80000000u /* generic read */})
        cases.push_back({"a right that changes nothing", Admins, true, {{Allowed, 0, right, "S-1-5-32-545"}}, {}});
    return cases;
}

// No TitleName here: the rows from the two loops repeat their titles, and GoogleTest refuses
// duplicate test names. The default names are the row indexes, 0 to 21.
INSTANTIATE_TEST_SUITE_P(Cases, WritersTest, ::testing::ValuesIn(Cases()));

class WritersCheckTest : public CoreTest {};

// The INI, the executable's folder, a slot's program and its folder; a path
// seen twice is read once, and a descriptor that cannot be read is a warning.
TEST_F(WritersCheckTest, TheCheckWarnsOfEachPathThatOthersMayChange) {
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\n"
                 "[Process2]\r\nCommandLine=C:\\opt\\p2.exe\r\n");
    for (const char* file : {"C:\\bin\\p0.exe", "C:\\bin\\p1.exe", "C:\\opt\\p2.exe"}) fake::SetFile(file, ExecutableHead(2));
    for (const char* folder : {"C:\\qv", "C:\\bin", "C:\\opt"}) fake::AddFolder(folder);
    fake::SetSecurity(TestIniPath, {Admins, true, {{Allowed, 0, 0x1F01FF, "S-1-5-32-545"}}});
    fake::SetSecurity("C:\\qv", {Alice, true, {}});
    fake::SetSecurity("C:\\bin", {Admins, false, {}});
    fake::SetSecurity("C:\\bin\\p1.exe", {Admins, true, {{Allowed, os::INHERITED_ACE, os::FILE_APPEND_DATA, Alice}}});
    fake::Fail("GetNamedSecurityInfoA", os::ERROR_ACCESS_DENIED, 6);
    EXPECT_EQ(RunProgram({"-t"}), 0);
    const std::string should = ", and with it what the service runs; only SYSTEM, Administrators and TrustedInstaller should";
    EXPECT_EQ(CrLfLines(fake::StandardOutput(), "standard output"),
              (Lines{"warning C:\\qv\\quorvane.ini: C:\\qv\\quorvane.ini can be changed by Users" + should,
                     "warning C:\\qv\\quorvane.ini: C:\\qv can be changed by " + std::string(Alice) + should,
                     "warning [Process0] CommandLine: C:\\bin can be changed by Everyone" + should,
                     "warning [Process1] CommandLine: C:\\bin\\p1.exe can be changed by " + std::string(Alice) + should,
                     "warning [Process2] CommandLine: who may change C:\\opt\\p2.exe could not be read, error code = 5",
                     "C:\\qv\\quorvane.ini: 0 errors, 5 warnings"}));
    EXPECT_EQ(fake::Calls({"GetNamedSecurityInfoA"}).size(), 7u) << "C:\\bin once";
}

}  // namespace
