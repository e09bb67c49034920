// The bounds a program is launched within: the readings of "Priority",
// "Processors" and "MemoryLimit" (and of sizes) as tables; the launch that
// sets them on the suspended process in every launch case; the defaults of
// [Settings]; the values refused; and the limit's effect, which Wine does not
// enforce, through the double, which holds a job to its limit as Windows does.
#include <gtest/gtest.h>

#include <string>

#include <algorithm>

#include "config/config.h"
#include "config/size_reading.h"
#include "config/slot_bounds.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// --- The readings --------------------------------------------------------------

struct SizeCase {
    // Printed with each failed check, since the rows of a table otherwise differ only by index.
    const char* text;
    bool readable;
    // Compared only in readable rows; the refused rows hold 0 merely to fill the field.
    uint64_t bytes;
};

class SizeReading : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeReading, ReadsBytesOrRefuses) {
    const SizeCase& c = GetParam();
    // No row expects 12345, so a reader that returned true without storing a size would fail. What
    // a refusal leaves here is not checked.
    uint64_t bytes = 12345;
    EXPECT_EQ(ReadSize(c.text, &bytes), c.readable) << c.text;
    if (c.readable) {
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

// Units step by 1024, so "512M" is 512 * 2^20 = 536870912. The two largest T rows sit on either
// side of overflow: 16777215T is 2^64 - 2^40 and fits, while 16777216T is 2^24 * 2^40 = 2^64 and
// does not. A trailing B is taken only after a unit letter ("2gb" but not "512B"), and spaces only
// around the whole text, not inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeReading,
    ::testing::Values(SizeCase{"65536", true, 65536}, SizeCase{"0", true, 0}, SizeCase{"512M", true, 512ull << 20},
                      SizeCase{"512m", true, 512ull << 20}, SizeCase{"512MB", true, 512ull << 20},
                      SizeCase{"2G", true, 2ull << 30}, SizeCase{"2gb", true, 2ull << 30},
                      SizeCase{"64K", true, 64ull << 10}, SizeCase{"1T", true, 1ull << 40},
                      SizeCase{"  4G  ", true, 4ull << 30}, SizeCase{"16777215T", true, 16777215ull << 40},
                      SizeCase{"18446744073709551615", true, UINT64_MAX},
                      // Past 64 bits, by digits or by the unit.
                      SizeCase{"18446744073709551616", false, 0}, SizeCase{"16777216T", false, 0},
                      SizeCase{"", false, 0}, SizeCase{"M", false, 0}, SizeCase{"1.5G", false, 0},
                      SizeCase{"-1M", false, 0}, SizeCase{"+1M", false, 0}, SizeCase{"512 M", false, 0},
                      SizeCase{"512MiB", false, 0}, SizeCase{"512P", false, 0}, SizeCase{"512B", false, 0},
                      SizeCase{"1G2", false, 0}, SizeCase{"0x100", false, 0}));

// The number stays whole: 1536 * 2^10 bytes is 1.5 MiB, which MiB does not divide, so it is
// written in KiB. 1000 is not a multiple of 1024 and falls back to bytes, and a single byte takes
// the singular.
TEST(SizeFormat, NamesTheLargestUnitThatDividesTheSize) {
    EXPECT_EQ(FormatSize(512ull << 20), "512 MiB");
    EXPECT_EQ(FormatSize(2ull << 30), "2 GiB");
    EXPECT_EQ(FormatSize(1536ull << 10), "1536 KiB");
    EXPECT_EQ(FormatSize(1ull << 40), "1 TiB");
    EXPECT_EQ(FormatSize(1000), "1000 bytes");
    EXPECT_EQ(FormatSize(1), "1 byte");
}

struct PriorityCase {
    const char* text;
    BoundReading reading;
    // Expected after each reading, not just a Set one: the rows that are Unset, Refused or
    // Unreadable all expect Normal.
    ProgramPriority priority;
};

class PriorityReading : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityReading, ReadsTheFiveClassesAndRefusesRealtime) {
    const PriorityCase& c = GetParam();
    // Starts away from Normal, so that the rows without a usable value show the reader storing
    // Normal itself rather than leaving the caller's variable alone.
    ProgramPriority priority = ProgramPriority::High;
    EXPECT_EQ(ReadPriority(c.text, &priority), c.reading) << c.text;
    EXPECT_EQ(priority, c.priority) << c.text;
}

// Realtime is told apart from an unknown word because the launch logs a different message for
// each. Letter case and outer spaces do not matter, but a space inside the word or a number in its
// place makes the text unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorityReading,
    ::testing::Values(PriorityCase{"Idle", BoundReading::Set, ProgramPriority::Idle},
                      PriorityCase{"BelowNormal", BoundReading::Set, ProgramPriority::BelowNormal},
                      PriorityCase{"belownormal", BoundReading::Set, ProgramPriority::BelowNormal},
                      PriorityCase{"Normal", BoundReading::Set, ProgramPriority::Normal},
                      PriorityCase{" AboveNormal ", BoundReading::Set, ProgramPriority::AboveNormal},
                      PriorityCase{"HIGH", BoundReading::Set, ProgramPriority::High},
                      PriorityCase{"", BoundReading::Unset, ProgramPriority::Normal},
                      PriorityCase{"  ", BoundReading::Unset, ProgramPriority::Normal},
                      PriorityCase{"Realtime", BoundReading::Refused, ProgramPriority::Normal},
                      PriorityCase{"realtime", BoundReading::Refused, ProgramPriority::Normal},
                      PriorityCase{"Below Normal", BoundReading::Unreadable, ProgramPriority::Normal},
                      PriorityCase{"4", BoundReading::Unreadable, ProgramPriority::Normal},
                      PriorityCase{"Highest", BoundReading::Unreadable, ProgramPriority::Normal}));

struct ProcessorsCase {
    const char* text;
    BoundReading reading;
    // Bit n stands for processor n. It is 0 in the rows whose reading is not Set, and the test
    // checks it there too.
    uint32_t mask;
};

class ProcessorsReading : public ::testing::TestWithParam<ProcessorsCase> {};

TEST_P(ProcessorsReading, ReadsNumbersAndRangesUpTo31) {
    const ProcessorsCase& c = GetParam();
    // No row expects 77, so each row shows that the mask was written, the 0 of a failed reading
    // included.
    uint32_t mask = 77;
    EXPECT_EQ(ReadProcessors(c.text, &mask), c.reading) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
    // The round trip compares masks, not texts: "6,0-3" and "2,2" may come back spelled
    // differently and still pass. Other readings leave no processors to write back.
    if (c.reading == BoundReading::Set) {
        // Written back, the mask reads as itself.
        uint32_t again = 0;
        EXPECT_EQ(ReadProcessors(FormatProcessors(mask).c_str(), &again), BoundReading::Set);
        EXPECT_EQ(again, mask);
    }
}

// "0-3,6" sets bits 0 to 3 (0xF) and bit 6 (0x40), together 0x4F; order and repeats make no
// difference. One bad item voids the whole list, so "1,99999999999" gives mask 0 although 1 alone
// is fine. That number does not fit 32 bits either, and still has to read as past 31 rather than
// wrap round to a small one. A range that runs backwards is unreadable, not swapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorsReading,
    ::testing::Values(ProcessorsCase{"0", BoundReading::Set, 0x1}, ProcessorsCase{"0-3,6", BoundReading::Set, 0x4F},
                      ProcessorsCase{" 0 - 3 , 6 ", BoundReading::Set, 0x4F},
                      ProcessorsCase{"6,0-3", BoundReading::Set, 0x4F}, ProcessorsCase{"2,2", BoundReading::Set, 0x4},
                      ProcessorsCase{"3-3", BoundReading::Set, 0x8}, ProcessorsCase{"31", BoundReading::Set, 0x80000000},
                      ProcessorsCase{"0-31", BoundReading::Set, 0xFFFFFFFF},
                      ProcessorsCase{"", BoundReading::Unset, 0},
                      // A 32-bit process's mask ends at 31.
                      ProcessorsCase{"32", BoundReading::Refused, 0}, ProcessorsCase{"0-63", BoundReading::Refused, 0},
                      ProcessorsCase{"1,99999999999", BoundReading::Refused, 0},
                      ProcessorsCase{"3-0", BoundReading::Unreadable, 0}, ProcessorsCase{"0,", BoundReading::Unreadable, 0},
                      ProcessorsCase{",0", BoundReading::Unreadable, 0}, ProcessorsCase{"0,,1", BoundReading::Unreadable, 0},
                      ProcessorsCase{"0-", BoundReading::Unreadable, 0}, ProcessorsCase{"-1", BoundReading::Unreadable, 0},
                      ProcessorsCase{"0;1", BoundReading::Unreadable, 0}, ProcessorsCase{"all", BoundReading::Unreadable, 0},
                      ProcessorsCase{"0x3", BoundReading::Unreadable, 0}));

struct LimitCase {
    const char* text;
    BoundReading reading;
    // 32 bits wide, which is why the readings stop one byte short of 4 GiB.
    uint32_t bytes;
};

class MemoryLimitReading : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimitReading, ReadsASizeBelowFourGiB) {
    const LimitCase& c = GetParam();
    // A start value found in no row, so the 0 expected without a usable limit must have been
    // stored by the reader.
    uint32_t bytes = 77;
    EXPECT_EQ(ReadMemoryLimit(c.text, &bytes), c.reading) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
}

// 4294967295 is the largest limit that fits, and one more is Refused. "0" reads as Unset like an
// empty text, so it means no limit rather than a program that may commit nothing. "1T" is a
// readable size and therefore Refused, while "lots" is no size at all and Unreadable; the launch
// words its message by that difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryLimitReading,
    ::testing::Values(LimitCase{"512M", BoundReading::Set, 512u << 20}, LimitCase{"3G", BoundReading::Set, 3u << 30},
                      LimitCase{"4294967295", BoundReading::Set, 4294967295u},
                      LimitCase{"", BoundReading::Unset, 0}, LimitCase{"0", BoundReading::Unset, 0},
                      LimitCase{"4G", BoundReading::Refused, 0}, LimitCase{"4294967296", BoundReading::Refused, 0},
                      LimitCase{"1T", BoundReading::Refused, 0}, LimitCase{"lots", BoundReading::Unreadable, 0},
                      LimitCase{"512 MB", BoundReading::Unreadable, 0}));

// --- The launch -------------------------------------------------------------------

// Waits for message, written by the port's thread, to be in the log whole: a
// look at the log while that thread appends would see half an entry.
bool Logged(const std::string& message) {
    // The four spaces before the message and the line end after it make the match a whole entry:
    // one still being written has no "\r\n" yet, and a longer message with the same beginning does
    // not match.
    return WaitUntil([&] { return fake::FileContent(TestLogPath).find("    " + message + "\r\n") != std::string::npos; });
}

// Each value differs from its default, so each bound needs a call of its own at launch: mask 0x3
// out of the machine's 0xF, and a job limited to 64 * 2^20 bytes.
const Keys Bounded = {{"Priority", "BelowNormal"}, {"Processors", "0-1"}, {"MemoryLimit", "64M"}};

class SlotBoundsTest : public CoreTest {
protected:
    // Returns a copy of the newest process as it stood right after the start. Later changes do not
    // reach it, so a test that wants the state after a stop has to look the process up again by
    // pid. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    static fake::Process Launch(int slot, const Keys& keys) {
        ConfigureProgram(slot, keys);
        EXPECT_EQ(StartProcess(slot), 1);
        return *fake::ProcessById(fake::Processes().back().pid);
    }
};

struct KindCase {
    const char* title;
    // Added to the keys of Bounded, so each kind of launch carries all three bounds.
    Keys keys;
    const char* call;
    // Whether the job must also kill its processes when its last handle closes.
    bool killTree;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class BoundedLaunchKinds : public SlotBoundsTest, public ::testing::WithParamInterface<KindCase> {};

// Windows would take a class given to CreateProcessA, Wine does not: every
// kind of launch is created suspended and its class set before it runs.
TEST_P(BoundedLaunchKinds, RunWithinTheirBoundsFromTheirFirstInstruction) {
    const KindCase& c = GetParam();
    Keys keys = Bounded;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    ConfigureSlot(3, "C:\\bin\\worker.exe", keys);
    ASSERT_EQ(StartProcess(3), 1);
    fake::Process p = *fake::ProcessById(fake::Processes().back().pid);
    EXPECT_EQ(p.call, c.call);
    // The flags record how the process was created and the next check how it stands now: suspended
    // at first, resumed by the time StartProcess returns.
    EXPECT_NE(p.creationFlags & os::CREATE_SUSPENDED, 0u);
    EXPECT_FALSE(p.suspended);
    EXPECT_EQ(p.priorityClass, os::BELOW_NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(p.affinity, 0x3u);
    // An ASSERT, because the checks below ask the double about this job.
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(ReadSlot(3).job, p.job);
    EXPECT_EQ(fake::JobMemoryLimit(p.job), 64u << 20);
    // The limit is on the job's total, not on each process. With KillTree both limits have to be
    // on the same job; without it, a job made for the memory limit must not carry the kill flag.
    EXPECT_EQ(fake::JobLimits(p.job), os::JOB_OBJECT_LIMIT_JOB_MEMORY |
                                          (c.killTree ? os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0));
    // Everything is set before the program runs.
    Lines order = fake::Calls({"SetPriorityClass", "SetProcessAffinityMask", "AssignProcessToJobObject", "ResumeThread"});
    // The checks above show that priority, mask and job were all set, so four calls in total means
    // one of each. With ResumeThread last, the other three came before the program could run.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back().rfind("ResumeThread", 0), 0u);
    EXPECT_EQ(LogMessages(), Lines{});
    StopProcess(3);
    // The port that hears limit messages is shared by the slots and outlives the stop of one, so
    // it is shut down before the open handles are counted.
    EndMemoryLimitMessages();
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedLaunchKinds,
    ::testing::Values(KindCase{"visible", {{"UserInterface", "Y"}}, "CreateProcessA", false},
                      KindCase{"hidden", {}, "CreateProcessA", false},
                      // A logon under Wine gives a token no launch can use: this kind is seen here only.
                      KindCase{"account", {{"UserName", "bob"}, {"Password", "pw"}}, "CreateProcessAsUserA", false},
                      KindCase{"in a KillTree job", {{"KillTree", "Yes"}}, "CreateProcessA", true}),
    TitleName<KindCase>);

TEST_F(SlotBoundsTest, AtTheirDefaultsNothingChanges) {
    // Leaving the keys out and spelling out their defaults must lead to the same launch.
    for (const Keys& keys : {Keys{}, Keys{{"Priority", "Normal"}, {"Processors", ""}, {"MemoryLimit", "0"}}}) {
        // GoogleTest runs SetUp once per test, so it is called again here to give each pass a
        // fresh start.
        SetUp();
        fake::Process p = Launch(1, keys);
        // The whole value is compared, so CREATE_SUSPENDED must be absent as well.
        EXPECT_EQ(p.creationFlags, os::NORMAL_PRIORITY_CLASS);
        // Counts cannot be negative, so a sum of 0 means that none of the six was called. Even the
        // machine's processors are not asked for when no mask is set.
        EXPECT_EQ(fake::CallCount("SetPriorityClass") + fake::CallCount("SetProcessAffinityMask") +
                      fake::CallCount("CreateJobObjectA") + fake::CallCount("ResumeThread") +
                      fake::CallCount("GetOwnAffinityMasks") + fake::CallCount("CreateIoCompletionPort"),
                  0);
        EXPECT_EQ(LogMessages(), Lines{});
        StopProcess(1);
    }
}

// [Settings] gives a default to every slot that does not set the key; a
// slot's own value, even an empty one, wins.
TEST_F(SlotBoundsTest, SettingsGiveTheDefaultOfEverySlotThatSetsNone) {
    SetSetting("Settings", "Priority", "High");
    // A processor number, not a count: processor 1 alone is mask 0x2.
    SetSetting("Settings", "Processors", "1");
    fake::Process plain = Launch(0, {});
    // Sets one key only, so the priority is its own while the processors still come from
    // [Settings].
    fake::Process own = Launch(1, {{"Priority", "Idle"}});
    fake::Process unset = Launch(2, {{"Priority", ""}, {"Processors", ""}});
    EXPECT_EQ(plain.priorityClass, os::HIGH_PRIORITY_CLASS);
    EXPECT_EQ(plain.affinity, 0x2u);
    EXPECT_EQ(own.priorityClass, os::IDLE_PRIORITY_CLASS);
    EXPECT_EQ(own.affinity, 0x2u);
    EXPECT_EQ(unset.priorityClass, os::NORMAL_PRIORITY_CLASS);
    // 0xF is the double's full machine, processors 0 to 3: the empty key has switched the default
    // off.
    EXPECT_EQ(unset.affinity, 0xFu);
    EXPECT_EQ(unset.creationFlags, os::NORMAL_PRIORITY_CLASS);
    // The lookups one at a time give the same, as "-t" reads them.
    char value[TextRoom];
    GetSlotConfigText(0, "Priority", value);
    EXPECT_STREQ(value, "High");
    GetSlotConfigText(2, "Priority", value);
    EXPECT_STREQ(value, "");
    // Set neither in the slot nor in [Settings], so the lookup yields an empty text.
    GetSlotConfigText(1, "MemoryLimit", value);
    EXPECT_STREQ(value, "");
}

struct RefusedCase {
    const char* title;
    Keys keys;
    // The only message the launch may log, compared in full.
    std::string logged;
    uint32_t priorityClass;
    uint32_t affinity;
};

class RefusedBounds : public SlotBoundsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBounds, AreLoggedAndTheProgramRunsAsWithoutThem) {
    const RefusedCase& c = GetParam();
    // Launch also checks that StartProcess returned 1: a refused bound does not keep the program
    // from starting.
    fake::Process p = Launch(4, c.keys);
    EXPECT_EQ(LogMessages(), Lines{c.logged});
    EXPECT_EQ(p.priorityClass, c.priorityClass);
    EXPECT_EQ(p.affinity, c.affinity);
    // Holds for each row, since none has a usable MemoryLimit and none asks for KillTree.
    EXPECT_EQ(p.job, nullptr);
    EXPECT_FALSE(p.suspended);
}

// The row with "0-35" also sets Priority to High and expects it to hold: refusing one bound leaves
// the others in force, and the range is dropped whole rather than cut at 31. "4-7" reads well as
// mask 0xF0 but shares no bit with the machine's 0xF, so it is refused only at launch.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBounds,
    ::testing::Values(
        RefusedCase{"realtime",
                    {{"Priority", "Realtime"}},
                    "Priority of process 4 is Realtime, which is refused: a program at realtime priority can hang the "
                    "machine; it runs at Normal",
                    os::NORMAL_PRIORITY_CLASS, 0xF},
        RefusedCase{"unknown priority",
                    {{"Priority", "Highest"}},
                    "Priority of process 4 is \"Highest\", none of Idle, BelowNormal, Normal, AboveNormal and High: it "
                    "runs at Normal",
                    os::NORMAL_PRIORITY_CLASS, 0xF},
        RefusedCase{"processors past 31",
                    {{"Processors", "0-35"}, {"Priority", "High"}},
                    "Processors of process 4 are \"0-35\", past processor 31, which a 32-bit service cannot set: it "
                    "runs on every processor",
                    os::HIGH_PRIORITY_CLASS, 0xF},
        RefusedCase{"unreadable processors",
                    {{"Processors", "0..3"}},
                    "Processors of process 4 are \"0..3\", not processor numbers and ranges such as 0-3,6: it runs on "
                    "every processor",
                    os::NORMAL_PRIORITY_CLASS, 0xF},
        RefusedCase{"none of the machine's",
                    {{"Processors", "4-7"}},
                    "Processors of process 4 are \"4-7\", none of this machine's (0-3): it runs on every processor",
                    os::NORMAL_PRIORITY_CLASS, 0xF},
        RefusedCase{"a limit of 4 GiB",
                    {{"MemoryLimit", "4G"}},
                    "MemoryLimit of process 4 is \"4G\", 4 GiB or more, which a 32-bit service cannot set: it runs "
                    "without a limit",
                    os::NORMAL_PRIORITY_CLASS, 0xF},
        RefusedCase{"an unreadable limit",
                    {{"MemoryLimit", "half"}},
                    "MemoryLimit of process 4 is \"half\", not a size such as 512M or 2G: it runs without a limit",
                    os::NORMAL_PRIORITY_CLASS, 0xF}),
    TitleName<RefusedCase>);

TEST_F(SlotBoundsTest, ProcessorsTheMachineLacksAreLeftOut) {
    fake::SetProcessors(0x3);
    // "1-7" is 0xFE, and with the machine's 0x3 only 0x2 remains. As long as one processor is
    // left, the rest are dropped without a message.
    fake::Process p = Launch(0, {{"Processors", "1-7"}});
    EXPECT_EQ(p.affinity, 0x2u);
    // A single call shows that the mask was narrowed before it was set, not after a first attempt
    // had failed.
    EXPECT_EQ(fake::Calls({"SetProcessAffinityMask"}).size(), 1u);
    EXPECT_EQ(LogMessages(), Lines{});
}

// Windows fails the allocation that would take the job past its limit and
// posts the message; Wine does neither, so this is seen through the double.
TEST_F(SlotBoundsTest, TheFirstAllocationRefusedByTheLimitIsLoggedOncePerLaunch) {
    fake::Process p = Launch(2, {{"MemoryLimit", "64M"}, {"Restart", "Yes"}});
    uint32_t child = fake::SpawnChild(p.pid);
    // 40 MiB here and 24 MiB in the child make exactly 64 MiB, which is still allowed; the next
    // single byte is one too many.
    EXPECT_TRUE(fake::CommitMemory(p.pid, 40ull << 20));
    EXPECT_TRUE(fake::CommitMemory(child, 24ull << 20));
    // The job's processes hold the limit together.
    EXPECT_FALSE(fake::CommitMemory(child, 1));
    // A second refusal, in the other process, which must not add a second message.
    EXPECT_FALSE(fake::CommitMemory(p.pid, 1ull << 20));
    const std::string reached = "Process 2 reached its memory limit of 64 MiB: an allocation of process id ";
    // The entry comes from another thread, so the test waits for it before comparing the whole
    // log. It names the child, whose allocation was the first to fail.
    ASSERT_TRUE(Logged(reached + std::to_string(child) + " failed"));
    EXPECT_EQ(LogMessages(), Lines{reached + std::to_string(child) + " failed"});

    // A job made for the limit alone lets the program's children run on
    // when the slot lets go of it, as a slot without a job does.
    StopProcess(2);
    // Looked up again, because p is a copy taken at launch.
    EXPECT_EQ(fake::ProcessById(p.pid)->state, fake::ProcessState::Ended);
    EXPECT_EQ(fake::ProcessById(child)->state, fake::ProcessState::Running);
    EXPECT_EQ(fake::CallCount("TerminateJobObject"), 0);

    // The next launch's program is heard anew.
    fake::Process again = Launch(2, {{"MemoryLimit", "64M"}});
    // A new job starts with nothing committed, so it takes 65 MiB in one piece to pass the limit
    // again.
    EXPECT_NE(again.job, p.job);
    EXPECT_FALSE(fake::CommitMemory(again.pid, 65ull << 20));
    ASSERT_TRUE(Logged(reached + std::to_string(again.pid) + " failed"));
    // One port and one thread for every slot.
    EXPECT_EQ(fake::CallCount("CreateIoCompletionPort"), 1);
    Lines messages = LogMessages();
    // Counts the entries that begin with this text, one for each launch, whatever else the log
    // holds by now.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.rfind("Process 2 reached", 0) == 0; }),
              2);
    StopProcess(2);
}

// The port's thread, whose failed wait the fault sweep cannot time: logged,
// and the thread ends; the limit itself holds all the same.
TEST_F(SlotBoundsTest, AFailedWaitOnThePortIsLoggedAndEndsOnlyTheHearing) {
    // Planted before the launch, because a slot with a limit is what starts the waiting on the
    // port.
    fake::Fail("GetQueuedCompletionStatus", 6);
    fake::Process p = Launch(0, {{"MemoryLimit", "1M"}});
    ASSERT_TRUE(Logged("GetQueuedCompletionStatus failed, error code = 6"));
    // Exactly one entry: the thread gives up after the failed wait instead of trying and logging
    // again.
    EXPECT_EQ(LogMessages(), Lines{"GetQueuedCompletionStatus failed, error code = 6"});
    // 2 MiB against a limit of 1 MiB: the refusal comes from the job and does not depend on the
    // thread that reports it.
    EXPECT_FALSE(fake::CommitMemory(p.pid, 2u << 20));
    EXPECT_EQ(fake::JobMemoryLimit(p.job), 1u << 20);
    StopProcess(0);
}

}  // namespace
