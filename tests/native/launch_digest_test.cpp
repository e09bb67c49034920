// The launch digest: which values count (every slot key a restart takes,
// through its "Settings" default too, and the environment lines), that a
// change of each changes it, that a key read at each use does not, that two
// writings a launch reads alike digest alike, and that a clear password never
// enters it. Then the SHA-256 under it, at its block boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/known_keys.h"
#include "config/launch_digest.h"
#include "config/sha256.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

LaunchSections Sections(Lines slot, Lines settings = {}, Lines environment = {}, Lines slotEnvironment = {}) {
    LaunchSections s;
    s.slot.lines = std::move(slot);
    s.settings.lines = std::move(settings);
    s.environment.lines = std::move(environment);
    s.slotEnvironment.lines = std::move(slotEnvironment);
    return s;
}

const Lines Base = {"CommandLine=C:\\bin\\p.exe --serve", "WorkingDir=C:\\bin"};

struct DigestCase {
    const char* title;
    LaunchSections after;  // against Sections(Base)
    bool changes;
    std::vector<std::string> parts;  // the parts ChangedParts names
};

class DigestChange : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestChange, ChangesExactlyWhenTheLaunchWouldReadOtherwise) {
    const DigestCase& c = GetParam();
    LaunchDigest before = DigestSlotLaunch(Sections(Base)), after = DigestSlotLaunch(c.after);
    ASSERT_EQ(before.digest.size(), 64u);
    EXPECT_EQ(before.digest != after.digest, c.changes) << before.parts << " / " << after.parts;
    EXPECT_EQ(ChangedParts(before.parts, after.parts), c.parts);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, DigestChange,
    ::testing::Values(
        DigestCase{"nothing", Sections(Base), false, {}},
        DigestCase{"the command line", Sections({"CommandLine=C:\\bin\\p.exe --serve --new", Base[1]}), true, {"CommandLine"}},
        DigestCase{"the folder removed", Sections({Base[0]}), true, {"WorkingDir"}},
        DigestCase{"two keys", Sections({Base[0], "WorkingDir=C:\\other", "KillTree=Yes"}), true, {"KillTree", "WorkingDir"}},
        // What the lookup reads alike: order, the key's case, quotes around the whole value, a flag's or a
        // number's other writing, a key set to its default.
        DigestCase{"the lines in another order", Sections({Base[1], Base[0]}), false, {}},
        DigestCase{"a key in another case", Sections({"commandline=C:\\bin\\p.exe --serve", Base[1]}), false, {}},
        DigestCase{"the value in quotes", Sections({Base[0], "WorkingDir=\"C:\\bin\""}), false, {}},
        DigestCase{"a flag written otherwise", Sections({Base[0], Base[1], "UserInterface=n", "KillTree=0"}), false, {}},
        DigestCase{"a number at its default", Sections({Base[0], Base[1], "OutputKeep=5", "OutputMaxBytes=10485760 bytes"}),
                   false, {}},
        DigestCase{"a key given twice: the first counts", Sections({Base[0], Base[1], "WorkingDir=C:\\other"}), false, {}},
        DigestCase{"an unknown key", Sections({Base[0], Base[1], "Colour=blue"}), false, {}},
        // Read at each use: no restart needed.
        DigestCase{"keys read at use", Sections({Base[0], Base[1], "Restart=Yes", "PauseEnd=5000", "PauseStart=1", "StopRequest=CtrlC",
                                                 "DoneExitCodes=0", "ReadyWhen=port:80", "RestartDelay=9"}),
                   false, {}},
        // "Settings" keys of the service are not the slot's.
        DigestCase{"a key of the service", Sections(Base, {"CheckProcessSeconds=5", "WatchExits=Yes"}), false, {}},
        DigestCase{"an [Environment] line", Sections(Base, {}, {"MODE=fast"}), true, {"[Environment]"}},
        DigestCase{"a line of its own environment", Sections(Base, {}, {}, {"MODE=fast"}), true, {"[ProcessEnvironment]"}},
        DigestCase{"environment lines in another order", Sections(Base, {}, {"A=1", "B=%A%"}), true, {"[Environment]"}},
        // A clear password counts only as given; its protected text counts as written.
        DigestCase{"a clear password given", Sections({Base[0], Base[1], "Password=hunter2"}), true, {"Password"}},
        DigestCase{"a protected password", Sections({Base[0], Base[1], "Password=protected:AQAAAA=="}), true, {"Password"}}),
    TitleName<DigestCase>);

TEST(LaunchDigest, AClearPasswordNeverShapesIt) {
    LaunchDigest one = DigestSlotLaunch(Sections({Base[0], "UserName=svc", "Password=hunter2"}));
    LaunchDigest other = DigestSlotLaunch(Sections({Base[0], "UserName=svc", "Password=correct horse"}));
    EXPECT_EQ(one.digest, other.digest);
    EXPECT_EQ(one.parts, other.parts);
    // A protected one's text does, whatever it protects: the digest never sees a clear text.
    EXPECT_NE(DigestSlotLaunch(Sections({Base[0], "Password=protected:AQAAAA=="})).digest,
              DigestSlotLaunch(Sections({Base[0], "Password=protected:AQAAAB=="})).digest);
    // The parts text holds names and short prints only.
    EXPECT_EQ(one.parts.find("hunter2"), std::string::npos);
    EXPECT_EQ(one.parts.find("svc"), std::string::npos);
}

// A value that the key's reading takes for other than its default.
std::string OtherThanDefault(const KnownKey& row) {
    switch (row.kind) {
    case KeyKind::Flag:
        return ReadYesFlag(row.defaultValue) ? "No" : "Yes";
    case KeyKind::Integer:
    case KeyKind::Pause:
        return std::to_string(ReadInteger(row.defaultValue) + 7);
    case KeyKind::Duration:
        return "90s";
    case KeyKind::TimesOfDay:
        return "03:30";
    case KeyKind::Priority:
        return "BelowNormal";
    case KeyKind::Processors:
        return "0-1";
    case KeyKind::MemoryLimit:
    case KeyKind::MemoryMark:
        return "512M";
    case KeyKind::CheckPeriod:
        return "30";
    case KeyKind::Text:
        break;
    }
    return std::string(row.defaultValue) + "x-changed";
}

// Every key of the table, new ones too: a slot key counts exactly when a
// restart takes it, a service key exactly when the service reads it at its
// start.
TEST(LaunchDigest, EveryKeyCountsByWhenItTakesEffect) {
    LaunchDigest slotBefore = DigestSlotLaunch(Sections(Base));
    LaunchDigest serviceBefore = DigestServiceSettings(SectionLines{});
    for (const KnownKey& row : KnownKeys) {
        std::string line = std::string(row.name) + "=" + OtherThanDefault(row);
        bool counts = row.effect == KeyEffect::Restart;
        if (row.section == KeySection::Settings) {
            LaunchDigest after = DigestServiceSettings(SectionLines{true, {line}});
            EXPECT_EQ(after.digest != serviceBefore.digest, counts) << line;
            EXPECT_EQ(ChangedParts(serviceBefore.parts, after.parts),
                      counts ? std::vector<std::string>{row.name} : std::vector<std::string>{})
                << line;
            // Nor does it shape a slot's launch.
            EXPECT_EQ(DigestSlotLaunch(Sections(Base, {line})).digest, slotBefore.digest) << line;
            continue;
        }
        Lines slot{line};
        for (const std::string& kept : Base)
            if (kept.rfind(std::string(row.name) + "=", 0) != 0) slot.push_back(kept);
        LaunchDigest after = DigestSlotLaunch(Sections(slot));
        EXPECT_EQ(after.digest != slotBefore.digest, counts) << line;
        if (row.section == KeySection::SlotOrSettings) {
            // Its "Settings" default counts as the slot's own value does, and the slot's own wins.
            EXPECT_EQ(DigestSlotLaunch(Sections(Base, {line})).digest, after.digest) << line;
            EXPECT_EQ(DigestSlotLaunch(Sections(slot, {std::string(row.name) + "=" + row.defaultValue})).digest,
                      after.digest)
                << line;
        }
    }
}

TEST(LaunchDigest, ASectionTooLongToReadWholeDiffersFromAnEmptyOne) {
    LaunchSections cut = Sections(Base);
    cut.slotEnvironment.fits = false;
    EXPECT_NE(DigestSlotLaunch(cut).digest, DigestSlotLaunch(Sections(Base)).digest);
    EXPECT_EQ(ChangedParts(DigestSlotLaunch(Sections(Base)).parts, DigestSlotLaunch(cut).parts),
              std::vector<std::string>{"[ProcessEnvironment]"});
}

TEST(LaunchDigest, ChangedPartsNamesWhatDiffersOrIsOnlyOnOneSide) {
    EXPECT_EQ(ChangedParts("", ""), std::vector<std::string>{});
    EXPECT_EQ(ChangedParts("A:0001,B:0002", "A:0001,B:0002"), std::vector<std::string>{});
    EXPECT_EQ(ChangedParts("A:0001,B:0002", "B:0003,C:0004"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ChangedParts("", "CommandLine:abcd"), std::vector<std::string>{"CommandLine"});
}

// The launch and "-a" read the sections through the same lookup: the digest
// that ReadSlotLaunchDigest gives from the INI is the one of its lines.
TEST_F(CoreTest, TheReadDigestIsTheOneOfTheSectionsLines) {
    ConfigureProgram(4, {{"WorkingDir", "C:\\qv"}});
    fake::SetIniSection(TestIniPath, "Environment", {"MODE=fast"});
    fake::SetIniSection(TestIniPath, "Process4 Environment", {"LEVEL=2"});
    LaunchSections sections;
    ReadSharedSections(&sections);
    ReadSlotSections(4, &sections);
    EXPECT_EQ(sections.environment.lines, Lines{"MODE=fast"});
    EXPECT_EQ(sections.slotEnvironment.lines, Lines{"LEVEL=2"});
    EXPECT_EQ(ReadSlotLaunchDigest(4).digest, DigestSlotLaunch(sections).digest);
    EXPECT_NE(ReadSlotLaunchDigest(4).digest, ReadSlotLaunchDigest(5).digest);
}

TEST(Sha256, GivesTheStandardsDigestsAtEveryBlockBoundary) {
    struct Known {
        std::string data;
        const char* hex;
    };
    const Known known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
        {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {std::string(120, 'x'), "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
        {std::string(128, 'x'), "24da1b81d0b16df6428eee73c69fcb2a93c76bc6df706f0c6670fe6bfe800464"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Known& k : known) EXPECT_EQ(Sha256Hex(k.data), k.hex) << k.data.size() << " bytes";
}

}  // namespace
