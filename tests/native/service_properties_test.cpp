// The service's properties in [Settings]: what "-i" gives the new service and
// "-c" the installed one, read back from the double's service database.
// Wine stores neither the delayed start nor the dependencies, so these are
// shown here only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_sweep.h"
#include "test_support.h"

namespace {

// Drives whole runs of the program against the double: settings go into the INI, RunProgram gets
// "-i" or "-c", and the service record is then compared with the expected one. One table serves
// both commands, so the same settings must give the same service whether it is new or changed. The
// remaining tests take a start type that is not known and a change with no service installed.
// Checks of the log skip the first four messages of the run they look at.
class ServicePropertiesTest : public CoreTest {};

struct PropertiesCase {
    const char* title;
    Keys settings;
    std::string displayName;
    uint32_t startType;
    // A delayed start is SERVICE_AUTO_START with a flag of its own, so the start type alone would
    // not tell it from Automatic.
    bool delayed;
    // No value means that the service has no description, which is not the same as an empty one.
    std::optional<std::string> description;
    Lines dependencies;
    Lines changeMessages;  // what "-c" logs
};

// "-c" logs a line for each of the four properties in a fixed order, also for a key that is not
// set, as that puts the property back to its default. The log repeats the setting's text as
// written, while the service gets the parsed value: " Tcpip ,, Dnscache" becomes Tcpip and
// Dnscache, with the blanks trimmed and the empty item dropped.
const PropertiesCase PropertiesCases[] = {
    {"none set: the service's name, automatic, no description, no dependencies",
     {}, "Quorvane", os::SERVICE_AUTO_START, false, std::nullopt, {},
     {"Service Quorvane: DisplayName set to Quorvane", "Service Quorvane: Description removed",
      "Service Quorvane: StartType set to Automatic", "Service Quorvane: DependOnService removed"}},
    {"every property",
     {{"DisplayName", "Web Server"}, {"Description", "Serves the site; ask ops"}, {"StartType", "manual"},
      {"DependOnService", " Tcpip ,, Dnscache"}},
     "Web Server", os::SERVICE_DEMAND_START, false, "Serves the site; ask ops", {"Tcpip", "Dnscache"},
     {"Service Quorvane: DisplayName set to Web Server", "Service Quorvane: Description set to Serves the site; ask ops",
      "Service Quorvane: StartType set to manual", "Service Quorvane: DependOnService set to  Tcpip ,, Dnscache"}},
    {"delayed: automatic, started after the others",
     {{"StartType", "Delayed"}}, "Quorvane", os::SERVICE_AUTO_START, true, std::nullopt, {},
     {"Service Quorvane: DisplayName set to Quorvane", "Service Quorvane: Description removed",
      "Service Quorvane: StartType set to Delayed", "Service Quorvane: DependOnService removed"}},
};

class PropertiesTable : public ServicePropertiesTest, public ::testing::WithParamInterface<PropertiesCase> {
protected:
    void ExpectService() {
        const PropertiesCase& c = GetParam();
        std::optional<fake::ServiceRecord> service = fake::Service("Quorvane");
        // Leaves this helper when there is no service, before the empty optional is read.
        ASSERT_TRUE(service.has_value());
        EXPECT_EQ(service->displayName, c.displayName);
        EXPECT_EQ(service->startType, c.startType);
        EXPECT_EQ(service->delayedAutoStart, c.delayed);
        EXPECT_EQ(service->description, c.description);
        EXPECT_EQ(service->dependencies, c.dependencies);
        ExpectClosedNewestFirst();
    }
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertiesCase; failures then show the title instead of the struct's bytes.
void PrintTo(const PropertiesCase& c, std::ostream* out) { *out << c.title; }

TEST_P(PropertiesTable, InstallGivesThemToTheNewService) {
    for (const auto& [key, value] : GetParam().settings) SetSetting("Settings", key, value);
    EXPECT_EQ(RunProgram({"-i"}), 0);
    Lines messages = LogMessages();
    // Has to be asserted before messages[4] is read, which a run that logged less would put out of
    // range.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[4], "Service Quorvane installed");
    ExpectService();
}

// The installed service is changed in place, whether it runs or not, from
// the opposite of each property.
TEST_P(PropertiesTable, ChangeGivesThemToTheInstalledService) {
    const PropertiesCase& c = GetParam();
    SetSetting("Settings", "DisplayName", "Old");
    SetSetting("Settings", "Description", "Old description");
    // Starting from Delayed, the automatic case has to clear the flag and the manual case the
    // start type as well; the delayed case starts from Manual, so that it too has something to
    // change.
    SetSetting("Settings", "StartType", c.delayed ? "Manual" : "Delayed");
    SetSetting("Settings", "DependOnService", "OldDependency");
    ASSERT_EQ(RunProgram({"-i"}), 0);
    ASSERT_EQ(RunProgram({"-r", "Quorvane"}), 0);
    // Without this, a key that the case leaves out would still hold its old value, and "-c" would
    // apply that again instead of the default.
    for (const char* key : {"DisplayName", "Description", "StartType", "DependOnService"})
        fake::RemoveIni(TestIniPath, "Settings", key);
    for (const auto& [key, value] : c.settings) SetSetting("Settings", key, value);
    // The install and the start have logged as well, so the messages of the change are counted
    // from here.
    size_t before = LogMessages().size();
    EXPECT_EQ(RunProgram({"-c"}), 0);
    Lines messages = LogMessages();
    EXPECT_EQ(Lines(messages.begin() + static_cast<long>(before) + 4, messages.end()), c.changeMessages);
    EXPECT_EQ(fake::Service("Quorvane")->state, os::SERVICE_RUNNING);
    ExpectService();
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesTable, ::testing::ValuesIn(PropertiesCases));

TEST_F(ServicePropertiesTest, AnUnknownStartTypeInstallsAutomaticAndFails) {
    SetSetting("Settings", "StartType", "Disabled");
    SetSetting("Settings", "Description", "Kept");
    EXPECT_EQ(RunProgram({"-i"}), 1);
    Lines messages = LogMessages();
    // The start type is settled before the service is created, because CreateService takes it; the
    // description can only be set on a service that exists, so its message follows.
    EXPECT_EQ(Lines(messages.begin() + 4, messages.end()),
              (Lines{"Unknown StartType Disabled: it is Automatic, Delayed or Manual", "Service Quorvane installed",
                     "Service Quorvane: Description set to Kept"}));
    EXPECT_EQ(fake::Service("Quorvane")->startType, os::SERVICE_AUTO_START);
    // The run fails for it: it says why.
    EXPECT_EQ(fake::StandardError(), "quorvane: unknown StartType Disabled: it is Automatic, Delayed or Manual\r\n");

    // "-c" sets the others and leaves the start type as it was.
    SetSetting("Settings", "DisplayName", "New");
    size_t before = LogMessages().size();
    EXPECT_EQ(RunProgram({"-c"}), 1);
    messages = LogMessages();
    // There is no StartType line, as that property is not touched. The dependencies are logged as
    // removed although the service had none.
    EXPECT_EQ(Lines(messages.begin() + static_cast<long>(before) + 4, messages.end()),
              (Lines{"Unknown StartType Disabled: it is Automatic, Delayed or Manual",
                     "Service Quorvane: DisplayName set to New", "Service Quorvane: Description set to Kept",
                     "Service Quorvane: DependOnService removed"}));
    EXPECT_EQ(fake::Service("Quorvane")->displayName, "New");
}

TEST_F(ServicePropertiesTest, ChangeOfAServiceNotInstalledFailsAtItsOpening) {
    EXPECT_EQ(RunProgram({"-c"}), 1);
    Lines messages = LogMessages();
    // Error 1060 says that the service does not exist, so no property is reached and none is
    // logged. The test writes no setting, so the name comes from the default, as the second
    // message tells.
    EXPECT_EQ(Lines(messages.begin() + 4, messages.end()),
              (Lines{"OpenService failed, error code = 1060", "No INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default"}));
    ExpectClosedNewestFirst();
}

}  // namespace
