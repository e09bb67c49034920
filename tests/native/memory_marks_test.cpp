// A memory mark's pure parts and the figures of what a program uses: the
// look's verdict with the crash-loop guard, the readings of
// "RestartAboveMemory" and "MemoryCheckSeconds", and the figures summed over
// a job (CPU from its accounting, which keeps what ended processes used) or
// over a program's descendants. Wine reports no CPU for another process or a
// job, so the CPU figures are proven here, against the double's model.
#include <gtest/gtest.h>

#include "config/memory_mark.h"
#include "supervisor/looks/memory_verdict.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// Proves the memory look and its figures in two ways. The table tests pass each row's values to
// pure functions and compare what comes back, with no process involved. The fixture tests start a
// program in slot 0, copy its slot record, spawn descendants and give each its figures, and only
// then note the open handles and read. That order matters: the sums can only be checked once the
// figures are set, and the handle list taken just before the reads must match the one after them.
constexpr uint64_t MiB = 1024 * 1024;

struct VerdictCase {
    const char* title;
    // The figure and the mark are in bytes, the run in milliseconds.
    uint64_t figure, mark, run;
    uint32_t quickRestarts;
    MemoryAction action;
    // The count the verdict hands back, and the milliseconds still to wait when it holds the
    // restart back.
    uint32_t quickAfter, hold;
};

TEST(MemoryVerdict, RestartsAboveTheMarkUnlessTheGuardHoldsItBack) {
    const GuardSettings guard = GuardSettingsOf(5000, 1000, 8000);
    // The wait doubles with each quick restart: 1000 ms after one, 4000 after three, 8000 at most.
    // The time already run is taken off it, so after three a run of 1000 leaves 3000. A run under
    // 5000 that may restart adds one to the count, a long one clears it. In the last row both
    // sizes have 32 low bits of zero, so a comparison cut to 32 bits would see 0 against 0 and
    // keep the program.
    const VerdictCase cases[] = {
        {"below the mark", 99 * MiB, 100 * MiB, 60000, 0, MemoryAction::Keep, 0, 0},
        {"at the mark is not above it", 100 * MiB, 100 * MiB, 60000, 0, MemoryAction::Keep, 0, 0},
        {"below, the guard's count kept", 1, 100 * MiB, 60000, 3, MemoryAction::Keep, 3, 0},
        {"one byte above after a long run", 100 * MiB + 1, 100 * MiB, 60000, 0, MemoryAction::Restart, 0, 0},
        {"a long run clears the count", 200 * MiB, 100 * MiB, 9000, 4, MemoryAction::Restart, 0, 0},
        {"a quick first restart counts", 200 * MiB, 100 * MiB, 4999, 0, MemoryAction::Restart, 1, 0},
        {"after one, held 1 s", 200 * MiB, 100 * MiB, 400, 1, MemoryAction::HeldBack, 1, 600},
        {"after one, 1 s run", 200 * MiB, 100 * MiB, 1000, 1, MemoryAction::Restart, 2, 0},
        {"after three, held 4 s", 200 * MiB, 100 * MiB, 1000, 3, MemoryAction::HeldBack, 3, 3000},
        {"the cap", 200 * MiB, 100 * MiB, 0, 40, MemoryAction::HeldBack, 40, 8000},
        {"a figure past 32 bits", 5ull << 32, 4ull << 30, 60000, 0, MemoryAction::Restart, 0, 0},
    };
    for (const VerdictCase& c : cases) {
        MemoryVerdict verdict = DecideMemoryLook(c.figure, c.mark, c.run, c.quickRestarts, guard);
        EXPECT_EQ(verdict.action, c.action) << c.title;
        EXPECT_EQ(verdict.quickRestarts, c.quickAfter) << c.title;
        EXPECT_EQ(verdict.holdMilliseconds, c.hold) << c.title;
    }
    // The count stops short of wrapping.
    MemoryVerdict capped = DecideMemoryLook(2, 1, 3000, UINT32_MAX, GuardSettingsOf(10000, 1000, 2000));
    // 3000 ms is past the longest wait of 2000, so it restarts, yet under 10000, so it is quick
    // and would add to a count already at its maximum. Wrapped to 0, the count would lift the
    // guard.
    EXPECT_EQ(capped.action, MemoryAction::Restart);
    EXPECT_EQ(capped.quickRestarts, UINT32_MAX);
    // Without a throttle no run is quick: never held back.
    MemoryVerdict unthrottled = DecideMemoryLook(2, 1, 0, 0, GuardSettingsOf(0, 1000, 8000));
    EXPECT_EQ(unthrottled.action, MemoryAction::Restart);
    EXPECT_EQ(unthrottled.quickRestarts, 0u);
}

TEST(MemoryMarkReadings, SizesAboveZeroAndWholeSecondsFromOneToADay) {
    // Blank text reads as 0, while a written zero is refused. 20000000T has a number that fits 64
    // bits, but its product with 2^40 does not.
    const struct {
        const char* text;
        bool reads;
        uint64_t bytes;
    } marks[] = {
        {"", true, 0},         {"  ", true, 0},         {"512M", true, 512 * MiB}, {" 2G ", true, 2048 * MiB},
        {"512mb", true, 512 * MiB}, {"65536", true, 65536}, {"4T", true, 4ull << 40}, {"0", false, 0},
        {"0M", false, 0},      {"1.5G", false, 0},      {"-1M", false, 0},          {"lots", false, 0},
        {"12P", false, 0},     {"99999999999999999999", false, 0}, {"20000000T", false, 0},
    };
    for (const auto& c : marks) {
        // No row expects 7, so a reading that reports success without storing its result fails,
        // even where 0 is expected.
        uint64_t bytes = 7;
        EXPECT_EQ(ReadMemoryMark(c.text, &bytes), c.reads) << "'" << c.text << "'";
        if (c.reads) {
            EXPECT_EQ(bytes, c.bytes) << "'" << c.text << "'";
        }
    }
    // Unlike a mark, a blank period is refused. 4294967297 is 2^32 + 1: cut to 32 bits it would
    // pass as one second.
    const struct {
        const char* text;
        bool reads;
        uint32_t milliseconds;
    } periods[] = {
        {"10", true, 10000}, {" 1 ", true, 1000}, {"86400", true, 86400000}, {"0", false, 0},
        {"86401", false, 0}, {"", false, 0},      {"0.5", false, 0},        {"-5", false, 0},
        {"10s", false, 0},   {"4294967297", false, 0},
    };
    for (const auto& c : periods) {
        uint32_t milliseconds = 7;
        EXPECT_EQ(ReadCheckSeconds(c.text, &milliseconds), c.reads) << "'" << c.text << "'";
        if (c.reads) {
            EXPECT_EQ(milliseconds, c.milliseconds) << "'" << c.text << "'";
        }
    }
}

class ProgramFiguresTest : public CoreTest {};

// The job's processes summed; its CPU from its accounting, which still counts
// a child that has ended; a figure capped at 32 bits said so.
TEST_F(ProgramFiguresTest, AJobCountsEveryProcessAndTheCpuOfThoseThatEnded) {
    ConfigureProgram(0, {{"KillTree", "Yes"}, {"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const SlotRecord record = ReadSlot(0);
    // Without a job the read below would cover the program alone.
    ASSERT_NE(record.job, nullptr);
    const uint32_t program = record.process.dwProcessId;
    const uint32_t child = fake::SpawnChild(program), ended = fake::SpawnChild(program);
    // A descendant the job does not hold: its 900 MiB would show at once in a sum that followed
    // parents instead of the job.
    const uint32_t outside = fake::SpawnChild(program, {.outsideJob = true});
    // CPU time counts in units of 100 ns, so 30000000 is 3 s.
    fake::SetFigures(program, {.pagefileUsage = 10 * MiB, .cpuTime = 30000000});
    fake::SetFigures(child, {.pagefileUsage = 5 * MiB, .cpuTime = 5000000, .capped = true});
    fake::SetFigures(ended, {.pagefileUsage = 70 * MiB, .cpuTime = 20000000});
    fake::SetFigures(outside, {.pagefileUsage = 900 * MiB, .cpuTime = 900000000});
    // Ended only after its figures are set, so that its 2 s are in the job's accounting while its
    // 70 MiB are gone from memory.
    fake::EndProcess(ended, 0);

    const Lines held = fake::OpenHandles();
    ProgramFigures figures{};
    LockSlot(0);
    ASSERT_TRUE(ReadProgramFigures(record.process.hProcess, record.job, &figures));
    UnlockSlot(0);
    // 10 + 5 MiB, from the two processes still running in the job.
    EXPECT_EQ(figures.memoryBytes, 15 * MiB);
    EXPECT_EQ(figures.cpuTime, 55000000u);  // 5.5 s, the ended child's 2 s included
    EXPECT_TRUE(figures.cpuKnown);
    // One capped process, here the child, marks the whole sum as capped.
    EXPECT_TRUE(figures.capped);
    EXPECT_EQ(fake::OpenHandles(), held) << "every process opened for its figures is closed";
}

TEST_F(ProgramFiguresTest, WithoutAJobTheProgramAloneAndFromOutsideItsDescendants) {
    ConfigureProgram(0, {{"PauseStart", "0"}});
    ASSERT_EQ(StartProcess(0), 1);
    const SlotRecord record = ReadSlot(0);
    const uint32_t program = record.process.dwProcessId;
    const uint32_t child = fake::SpawnChild(program);
    const uint32_t grandchild = fake::SpawnChild(child);
    fake::SetFigures(program, {.pagefileUsage = 10 * MiB, .cpuTime = 10000000});
    fake::SetFigures(child, {.pagefileUsage = 1 * MiB, .cpuTime = 2000000});
    fake::SetFigures(grandchild, {.pagefileUsage = 2 * MiB, .cpuTime = 3000000});

    const Lines held = fake::OpenHandles();
    ProgramFigures own{};
    LockSlot(0);
    // A null job asks for the program's own figures, although its descendants are running.
    ASSERT_TRUE(ReadProgramFigures(record.process.hProcess, nullptr, &own));
    UnlockSlot(0);
    EXPECT_EQ(own.memoryBytes, 10 * MiB);
    EXPECT_EQ(own.cpuTime, 10000000u);

    std::vector<os::RunningProcess> running;
    // Listed after both descendants exist, since the tree is worked out from this list.
    ASSERT_TRUE(os::GetRunningProcesses(&running));
    ProgramFigures tree{};
    ASSERT_TRUE(ReadProgramTreeFigures(program, record.launchTime, running, &tree));
    // 10 + 1 + 2 MiB: the grandchild is reached through the child.
    EXPECT_EQ(tree.memoryBytes, 13 * MiB);
    EXPECT_EQ(tree.cpuTime, 15000000u);
    // Another program by the same id (a reused one) is not read.
    EXPECT_FALSE(ReadProgramTreeFigures(program, record.launchTime + 1, running, &tree));
    // Covers all three reads, the refused one included.
    EXPECT_EQ(fake::OpenHandles(), held);
}

}  // namespace
