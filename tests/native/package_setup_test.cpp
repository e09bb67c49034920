// The MSI package's two steps as the double shows them: the set-up's
// refusals, each before it makes an INI or touches a service, and the stop
// before the files go. What they do on success, the INI made and the service
// installed, is shown under Wine's msiexec (tests/e2e/test_msi.py): the
// double's profile lookup does not read the bytes a command writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "ini_store.h"
#include "test_support.h"

namespace {

class PackageSetupTest : public CoreTest {};

constexpr const char* Example = "C:\\qv\\quorvane.example.ini";

struct RefusalCase {
    const char* title;
    std::function<void()> setup;
    std::vector<std::string> arguments;
    Lines messages;  // after the startup entries
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.title; }

const RefusalCase RefusalCases[] = {
    {"an argument that is no key of [Settings]", [] { fake::SetFile(Example, "[Settings]\r\n"); },
     {"ServiceName=Workers", "CommandLine=x"},
     {"Not a setting of [Settings] for the package: CommandLine=x"}},
    {"an argument without a value's equals sign", [] { fake::SetFile(Example, "[Settings]\r\n"); },
     {"ServiceName"}, {"Not a setting of [Settings] for the package: ServiceName"}},
    {"no example beside the executable", [] {}, {"ServiceName=Workers"},
     {"Failed to read C:\\qv\\quorvane.example.ini, error code = 2"}},
    {"the INI cannot be made",
     [] {
         fake::SetFile(Example, "[Settings]\r\nServiceName=Quorvane\r\n");
         fake::Fail("WriteNewFile", os::ERROR_ACCESS_DENIED);
     },
     {"ServiceName=Workers"}, {"Failed to create C:\\qv\\quorvane.ini, error code = 5"}},
    {"a service of the name that another copy installed",
     [] {
         fake::SetFile(Example, "[Settings]\r\n");
         fake::AddService("Workers", {.binaryPath = "\"C:\\Quorvane\\quorvane.exe\""});
     },
     {"ServiceName=Workers"},
     {"Service Workers is installed for \"C:\\Quorvane\\quorvane.exe\", not for this executable: nothing installed"}},
    {"the same executable, but unquoted, as no command of ours installs it",
     [] {
         fake::SetFile(Example, "[Settings]\r\n");
         fake::AddService("Workers", {.binaryPath = "C:\\qv\\quorvane.exe"});
     },
     {"ServiceName=Workers"},
     {"Service Workers is installed for C:\\qv\\quorvane.exe, not for this executable: nothing installed"}},
    {"an INI that names another service",
     [] { WriteIniText("[Settings]\r\nServiceName=Others\r\n"); },
     {"ServiceName=Workers", "DisplayName="},
     {"C:\\qv\\quorvane.ini has ServiceName=Others, the package was given Workers: nothing installed, the INI "
      "kept as it is"}},
    {"an INI whose start type differs from the one given",
     [] { WriteIniText("[Settings]\r\nServiceName=Workers\r\nStartType=Manual\r\n"); },
     {"ServiceName=workers", "StartType=Automatic"},
     {"C:\\qv\\quorvane.ini has StartType=Manual, the package was given Automatic: nothing installed, the INI "
      "kept as it is"}},
};

class PackageRefusals : public PackageSetupTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PackageRefusals, ChangeNothingAndFail) {
    const RefusalCase& c = GetParam();
    c.setup();
    std::string ini = fake::FileContent(TestIniPath);
    std::vector<std::string> arguments = {"--from-package"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(RunProgram(arguments), 1);
    Lines messages = LogMessages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(Lines(messages.begin() + 4, messages.end()), c.messages);
    EXPECT_NE(fake::StandardError(), "");
    EXPECT_EQ(fake::FileContent(TestIniPath), ini);
    EXPECT_TRUE(fake::Calls({"CreateServiceA", "ChangeServiceConfigA", "StartServiceA", "ControlService"}).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageRefusals, ::testing::ValuesIn(RefusalCases));

TEST_F(PackageSetupTest, TheFirstInstallMakesTheIniFromTheExampleAndStartsNothing) {
    fake::SetFile(Example, "; example\r\n[Settings]\r\nServiceName=Quorvane\r\n");
    EXPECT_EQ(RunProgram({"--from-package", "ServiceName=Workers", "DisplayName=", "StartType=Manual"}), 0);
    EXPECT_EQ(fake::FileContent(TestIniPath), "; example\r\n[Settings]\r\nStartType=Manual\r\nServiceName=Workers\r\n");
    Lines messages = LogMessages();
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[4], "Created C:\\qv\\quorvane.ini from C:\\qv\\quorvane.example.ini");
    EXPECT_TRUE(fake::Calls({"StartServiceA"}).empty());
}

TEST_F(PackageSetupTest, AnExistingIniOfThisExecutablesServiceChangesItAndStartsIt) {
    WriteIniText("[Settings]\r\nServiceName=Quorvane\r\nDisplayName=Night workers\r\n");
    fake::AddService("Quorvane", {.running = false, .binaryPath = "\"C:\\qv\\QUORVANE.EXE\""});
    EXPECT_EQ(RunProgram({"--from-package", "ServiceName=Quorvane", "DisplayName="}), 0);
    EXPECT_EQ(fake::Service("Quorvane")->displayName, "Night workers");
    EXPECT_EQ(fake::Service("Quorvane")->startCount, 1);
    EXPECT_EQ(LogMessages().back(), "Ran service Quorvane");
}

struct StopCase {
    const char* title;
    std::function<void()> setup;
    int status;
    Lines messages;  // after the startup entries
    size_t controls;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.title; }

const StopCase StopCases[] = {
    {"no such service: nothing to do", [] {}, 0, {}, 0},
    {"stopped already: no request", [] { fake::AddService("Workers", {.running = false}); }, 0, {}, 0},
    {"running: stopped and waited for", [] { fake::AddService("Workers", {.stopPendingPolls = 3}); }, 0,
     {"Stopped service Workers for the package"}, 1},
    {"the stop's reply lost: the stopped state counts",
     [] { fake::AddService("Workers", {.loseStopReply = true}); }, 0,
     {"ControlService failed, error code = 109", "Stopped service Workers for the package"}, 1},
};

class PackageStop : public PackageSetupTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PackageStop, StopsAndWaits) {
    const StopCase& c = GetParam();
    c.setup();
    EXPECT_EQ(RunProgram({"--package-stop", "Workers"}), c.status);
    Lines messages = LogMessages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(Lines(messages.begin() + 4, messages.end()), c.messages);
    EXPECT_EQ(fake::Calls({"ControlService"}).size(), c.controls);
    if (fake::Service("Workers")) {
        EXPECT_EQ(fake::Service("Workers")->state, os::SERVICE_STOPPED);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageStop, ::testing::ValuesIn(StopCases));

}  // namespace
