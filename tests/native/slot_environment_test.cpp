// A launch's environment through the double: what block reaches the program
// in each launch case, that none is made without the sections, that a
// protected value is in the block only (wiped after the launch: the double
// records a fault for any call made before the wipe), and the block's limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/protected_value.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

constexpr const char* Clear = "k3y-V4lue!";

class SlotEnvironmentTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        fake::SetOwnEnvironment({"Path=C:\\Windows", "SystemRoot=C:\\Windows"});
    }
    void TearDown() override {
        for (int slot = 0; slot < 3; ++slot) StopProcess(slot);
        EXPECT_EQ(fake::FileContent(TestLogPath).find(Clear), std::string::npos);
        for (const std::string& line : fake::Calls()) EXPECT_EQ(line.find(Clear), std::string::npos) << line;
        CoreTest::TearDown();
    }
};

void Sections(const Lines& common, const Lines& slot0) {
    fake::SetIniSection(TestIniPath, "Environment", common);
    fake::SetIniSection(TestIniPath, "Process0 Environment", slot0);
}

std::string Protected(const std::string& clear) {
    std::vector<unsigned char> blob = fake::ProtectForTest(clear);
    char value[TextRoom];
    FormatProtectedValue(blob.data(), blob.size(), value);
    return value;
}

std::optional<Lines> LaunchedEnvironment() {
    std::vector<fake::Process> processes = fake::Processes();
    if (processes.empty()) return std::nullopt;
    return processes.back().environment;
}

struct CaseSetup {
    const char* title;
    Keys keys;
};

// Each launch case with the same sections: the block is the same in all.
TEST_F(SlotEnvironmentTest, TheBlockReachesTheProgramInEveryLaunchCase) {
    const CaseSetup cases[] = {
        {"hidden", {}},
        {"visible", {{"UserInterface", "Y"}}},
        {"account", {{"UserName", "bob"}, {"Password", "pw"}}},
        {"KillTree", {{"KillTree", "Yes"}}},
        {"OutputFile", {{"OutputFile", "p0.txt"}}},
    };
    for (const CaseSetup& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        ConfigureSlot(0, Program(0), c.keys);
        Sections({"MODE=common", "Path=%Path%;C:\\tools"}, {"MODE=slot", "API_KEY=" + Protected(Clear)});
        ASSERT_EQ(StartProcess(0), 1);
        EXPECT_EQ(LaunchedEnvironment(),
                  (Lines{"API_KEY=" + std::string(Clear), "MODE=slot", "Path=C:\\Windows;C:\\tools",
                         "SystemRoot=C:\\Windows"}));
        TearDown();
    }
}

// Without either section, or with both empty, the program inherits the
// service's environment as before: no block, and the own one is not read.
TEST_F(SlotEnvironmentTest, WithoutTheSectionsNoBlockIsMade) {
    ConfigureProgram(0);
    ConfigureProgram(1);
    Sections({}, {});
    ASSERT_EQ(StartProcess(0), 1);
    EXPECT_EQ(LaunchedEnvironment(), std::nullopt);
    EXPECT_EQ(fake::CallCount("GetOwnEnvironment"), 0);
    // [Environment] alone makes a block for every slot.
    Sections({"A=1"}, {});
    ASSERT_EQ(StartProcess(1), 1);
    EXPECT_EQ(LaunchedEnvironment(), (Lines{"A=1", "Path=C:\\Windows", "SystemRoot=C:\\Windows"}));
}

// Read again at each launch: a restart takes the section as it is then.
TEST_F(SlotEnvironmentTest, EachLaunchReadsTheSectionsAgain) {
    ConfigureProgram(0);
    Sections({}, {"V=1"});
    ASSERT_EQ(StartProcess(0), 1);
    StopProcess(0);
    Sections({}, {"V=2", "Path="});
    ASSERT_EQ(StartProcess(0), 1);
    EXPECT_EQ(LaunchedEnvironment(), (Lines{"SystemRoot=C:\\Windows", "V=2"}));
}

// The block holds the own variables (38 characters with their nulls), then
// "BIG=", the value and its null, and the last null: 32767 in all at most.
size_t RoomForOneValue() { return 32767 - 38 - std::string("BIG=").size() - 1 - 1; }

struct RefusalCase {
    const char* title;
    Lines slot0;
    std::function<void()> script;
    const char* message;
};

TEST_F(SlotEnvironmentTest, ABlockThatCannotBeMadeIsLoggedAndTheSlotNotLaunched) {
    const size_t room = RoomForOneValue();
    std::string corrupt = Protected("x");
    corrupt.back() = corrupt.back() == 'A' ? 'B' : 'A';
    const RefusalCase cases[] = {
        {"one character over the limit", {"BIG=" + std::string(room + 1, 'x')}, [] {},
         "Environment of process 0 is longer than 32767 characters"},
        {"over the limit once unprotected", {"BIG=" + std::string(room - 5, 'x'), "KEY=" + Protected("123456")}, [] {},
         "Environment of process 0 is longer than 32767 characters"},
        {"a section past the room it is read into", {"BIG=" + std::string(40000, 'x')}, [] {},
         "Environment of process 0 is longer than 32767 characters"},
        {"a protected value that does not unprotect", {"API_KEY=" + Protected(Clear)},
         [] { fake::Fail("CryptUnprotectData", 13); },
         "Environment variable API_KEY of process 0 cannot be unprotected, error code = 13"},
        {"not base64", {"API_KEY=protected:***"}, [] {},
         "Environment variable API_KEY of process 0 cannot be unprotected, error code = 13"},
        {"the own environment unreadable", {"A=1"}, [] { fake::Fail("GetOwnEnvironment", 8); },
         "GetEnvironmentStrings failed, error code = 8"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        ConfigureProgram(0, {{"OutputFile", "p0.txt"}});
        Sections({}, c.slot0);
        c.script();
        EXPECT_EQ(StartProcess(0), 0);
        EXPECT_EQ(fake::LaunchCount(), 0);
        Lines messages = LogMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
        // The output capture's thread is kept for the run; no pipe, no blob.
        for (const std::string& handle : fake::OpenHandles()) EXPECT_EQ(handle.rfind("own thread", 0), 0u) << handle;
        TearDown();
    }
}

TEST_F(SlotEnvironmentTest, ABlockAtTheLimitIsLaunched) {
    const size_t room = RoomForOneValue();
    ConfigureProgram(0);
    Sections({}, {"BIG=" + std::string(room, 'x')});
    ASSERT_EQ(StartProcess(0), 1) << LogMessages().back();
    ASSERT_TRUE(LaunchedEnvironment().has_value());
    EXPECT_EQ(LaunchedEnvironment()->front().size(), room + 4);
}

}  // namespace
