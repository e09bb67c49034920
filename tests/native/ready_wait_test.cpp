// The launch loop's wait for readiness, on the double's virtual clock: the
// loop runs on the test's own thread, whose timed waits pass at once, and
// fake::AtClock makes the program ready, end, or be stopped at a set time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "supervisor/output/output_match.h"
#include "supervisor/readiness/ready_decision.h"
#include "supervisor/readiness/ready_wait.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

constexpr const char* ReadyFile = "C:\\qv\\run\\ready.flag";  // "file:run\ready.flag" from the executable's folder

// Slot 0's program, waited for; slot 1's, launched after it.
uint32_t FirstPid() { return fake::Processes().front().pid; }

struct WaitCase {
    const char* title;
    const char* readyWhen;
    std::function<void()> before;  // at clock 0, before the launch
    uint64_t at;                   // when the event happens
    std::function<void()> event;
    uint64_t next;                 // when slot 1 is launched
    bool ready;                    // slot 0's ready time is noted
    Lines log;
};

class ReadyWaitTest : public CoreTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReadyWaitTest, GoesOnAsSoonAsTheProgramIsReadyOrCannotBe) {
    const WaitCase& c = GetParam();
    ConfigureProgram(0, {{"ReadyWhen", c.readyWhen}, {"ReadyTimeout", "1000"}, {"PauseStart", "20000"}});
    ConfigureProgram(1);
    if (c.before) c.before();
    uint64_t launched = fake::Now();
    SlotState during = SlotState::Empty;
    fake::AtClock(c.at, [&] {
        during = ReadSlot(0).state;
        c.event();
    });
    StartAllProcesses();
    EXPECT_EQ(during, SlotState::Starting);
    ASSERT_EQ(fake::Processes().size(), 2u);
    EXPECT_EQ(fake::Processes()[1].createdAt - launched, c.next);
    SlotRecord first = ReadSlot(0);
    EXPECT_NE(first.state, SlotState::Starting);
    // Seen ready at the look that let the loop go on.
    EXPECT_EQ(first.readyTime, c.ready ? first.launchTime + c.next * 10000 : 0u);
    EXPECT_EQ(LogMessages(), c.log);
    // No look more often than its form's interval: at most one per step of
    // the wait.
    uint32_t interval = ReadyLookInterval(ParseReadyWhen(c.readyWhen).kind);
    EXPECT_LE(fake::CallCount("GetExitCodeProcess") + fake::CallCount("GetFileAttributesExA") +
                  fake::CallCount("GetExtendedTcpTable") / 2,
              static_cast<int>(2 * (c.next / interval + 2)));
}

void WriteReadyFile() { fake::SetFile(ReadyFile, ""); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadyWaitTest,
    ::testing::Values(
        WaitCase{"a file early", "file:run\\ready.flag", nullptr, 10, WriteReadyFile, 10, true, {}},
        // A file is looked at every 5 ms, a port every 25 ms.
        WaitCase{"a file between looks", "file:run\\ready.flag", nullptr, 203, WriteReadyFile, 205, true, {}},
        WaitCase{"a port between looks", "port:5432", nullptr, 203, [] { fake::SetListening(5432); }, 225, true, {}},
        WaitCase{"a file late", "file:run\\ready.flag", nullptr, 600, WriteReadyFile, 600, true, {}},
        WaitCase{"a file never", "file:run\\ready.flag", nullptr, 300, [] {}, 1000, false,
                 {"Process 0 not ready after 1000 ms"}},
        // Left by an earlier run: written before this launch, so it does not count.
        WaitCase{"a stale file", "file:run\\ready.flag",
                 [] {
                     WriteReadyFile();
                     os::WaitForSingleObject(os::CreateEventA(1, 0), 10);
                 },
                 300, [] {}, 1000, false, {"Process 0 not ready after 1000 ms"}},
        WaitCase{"a file, the program ended first", "file:run\\ready.flag", nullptr, 300,
                 [] { fake::EndProcess(FirstPid(), 3); }, 300, false, {"Process 0 ended before it was ready"}},
        WaitCase{"a port late", "port:5432", nullptr, 300, [] { fake::SetListening(5432); }, 300, true, {}},
        WaitCase{"a port of IPv6", "port:5432", nullptr, 300, [] { fake::SetListening(5432, true); }, 300, true, {}},
        WaitCase{"another port", "port:5432", nullptr, 300, [] { fake::SetListening(5433); }, 1000, false,
                 {"Process 0 not ready after 1000 ms"}},
        // Told once per wait, not at every look; the looks after it still see the port.
        WaitCase{"a port, the table unreadable for a while", "port:5432",
                 [] { fake::Fail("GetExtendedTcpTable", 1, 1, 20); }, 100, [] { fake::SetListening(5432); }, 250,
                 true, {"GetExtendedTcpTable failed, error code = 1"}},
        WaitCase{"exited with 0", "exited", nullptr, 400, [] { fake::EndProcess(FirstPid(), 0); }, 400, true, {}},
        WaitCase{"exited with 3", "exited", nullptr, 400, [] { fake::EndProcess(FirstPid(), 3); }, 400, false,
                 {"Process 0 ended before it was ready"}},
        WaitCase{"exited, never", "exited", nullptr, 400, [] {}, 1000, false, {"Process 0 not ready after 1000 ms"}},
        // The stop's own wait for the program is its "PauseEnd" (100 ms), then its termination.
        WaitCase{"a stop of the slot during the wait", "exited", nullptr, 500, [] { StopProcess(0); }, 600, false,
                 {}}),
    TitleName<WaitCase>);

TEST_F(CoreTest, TheLoopGoesOnInTheOrderOfTheSlotsEachAsItIsReady) {
    ConfigureProgram(0, {{"ReadyWhen", "file:a.flag"}, {"PauseStart", "20000"}});
    ConfigureProgram(1, {{"ReadyWhen", "exited"}, {"PauseStart", "20000"}});
    ConfigureProgram(2, {{"PauseStart", "300"}});
    ConfigureProgram(3);
    fake::AtClock(200, [] { fake::SetFile("C:\\qv\\a.flag", ""); });
    fake::AtClock(450, [] { fake::EndProcess(fake::Processes()[1].pid, 0); });
    StartAllProcesses();
    std::vector<uint64_t> launches;
    for (const fake::Process& p : fake::Processes()) launches.push_back(p.createdAt);
    // Slot 2 has no readiness: its "PauseStart" is waited as before.
    EXPECT_EQ(launches, (std::vector<uint64_t>{0, 200, 450, 750}));
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(CoreTest, AStopOfTheServiceDuringTheWaitEndsTheLoop) {
    ConfigureProgram(0, {{"ReadyWhen", "file:a.flag"}});
    ConfigureProgram(1);
    fake::AtClock(300, [] { CloseLaunches(); });
    StartAllProcesses();
    EXPECT_EQ(fake::Now(), 300u);
    EXPECT_EQ(fake::LaunchCount(), 1);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Running);
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(CoreTest, ARelaunchOfOneSlotDoesNotWaitForReadiness) {
    ConfigureProgram(0, {{"ReadyWhen", "file:a.flag"}, {"PauseStart", "40"}});
    EXPECT_EQ(StartProcess(0), 1);
    EXPECT_EQ(fake::Now(), 40u);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Running);
    EXPECT_EQ(fake::CallCount("GetFileAttributesExA"), 0);
}

// A restart control of a slot that held no program is a start ("-a" starts a
// new slot so): it waits for readiness as the launch loop does, and whoever
// waits for the restart finds the program ready. A restart of a running
// program waits only its "PauseStart", as before.
TEST_F(CoreTest, ARestartOfAnEmptySlotWaitsForReadinessOneOfARunningSlotDoesNot) {
    ConfigureProgram(0, {{"ReadyWhen", "file:a.flag"}, {"PauseStart", "40"}});
    fake::AtClock(300, [] { fake::SetFile("C:\\qv\\a.flag", ""); });
    RestartProcess(0);
    EXPECT_GE(fake::Now(), 300u);
    EXPECT_LT(fake::Now(), 1000u);
    SlotRecord started = ReadSlot(0);
    EXPECT_EQ(started.state, SlotState::Running);
    EXPECT_NE(started.readyTime, 0u);

    uint64_t before = fake::Now();
    fake::RemoveFile("C:\\qv\\a.flag");
    RestartProcess(0);
    // Its "PauseEnd" (100 ms), then its "PauseStart".
    EXPECT_EQ(fake::Now() - before, 140u);
    EXPECT_EQ(ReadSlot(0).readyTime, 0u);
    EXPECT_EQ(fake::LaunchCount(), 2);
    EXPECT_EQ(LogMessages(), Lines{});
}

// The program writes whole lines; the action returns once the capture
// thread has put them in the file, and so has looked at them. (A text split
// over writes is the matcher's table below: an unfinished line would be held
// back on a timed wait of the capture thread, which moves the double's clock.)
void Writes(const std::string& chunk) {
    size_t before = fake::FileContent("C:\\qv\\p0.log").size();
    ASSERT_TRUE(fake::ProgramWrites(FirstPid(), chunk));
    EXPECT_TRUE(WaitUntil([&] { return fake::FileContent("C:\\qv\\p0.log").size() == before + chunk.size(); }));
}

TEST_F(CoreTest, OutputIsReadyOnceOneLineHoldsTheText) {
    ConfigureProgram(0, {{"ReadyWhen", "output:listening on 80"}, {"OutputFile", "p0.log"}, {"PauseStart", "20000"}});
    ConfigureProgram(1);
    // The text split over two lines does not count.
    fake::AtClock(100, [] { Writes("starting, listening on\r\n80\r\n"); });
    fake::AtClock(300, [] { Writes("still starting\r\n"); });
    fake::AtClock(500, [] { Writes("now listening on 80.\r\n"); });
    StartAllProcesses();
    ASSERT_EQ(fake::Processes().size(), 2u);
    EXPECT_EQ(fake::Processes()[1].createdAt, 500u);
    EXPECT_EQ(fake::FileContent("C:\\qv\\p0.log"), "starting, listening on\r\n80\r\nstill starting\r\nnow listening on 80.\r\n");
    EXPECT_EQ(LogMessages(), Lines{});
    StopAllProcesses();
    EndOutputCapture();
}

struct MatchCase {
    const char* title;
    std::vector<std::string> chunks;
    int matchedAt;  // the chunk after which a line held the text, -1 for none
};

class OutputLineMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(OutputLineMatch, FindsTheTextWithinOneLineAcrossChunks) {
    std::string carry;
    int matched = -1;
    for (size_t i = 0; i < GetParam().chunks.size() && matched < 0; ++i)
        if (OutputLineHolds("ready", &carry, GetParam().chunks[i].data(), GetParam().chunks[i].size()))
            matched = static_cast<int>(i);
    EXPECT_EQ(matched, GetParam().matchedAt);
    EXPECT_LT(carry.size(), 5u + 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputLineMatch,
    ::testing::Values(MatchCase{"in one chunk", {"a\r\nis ready\r\n"}, 0},
                      MatchCase{"unterminated", {"ready"}, 0},
                      MatchCase{"across chunks", {"xx re", "a", "dy"}, 2},
                      MatchCase{"across a line end", {"rea\r\ndy"}, -1},
                      MatchCase{"across chunks and a line end", {"rea", "\ndy"}, -1},
                      MatchCase{"a bare CR ends a line too", {"rea\rdy"}, -1},
                      MatchCase{"a long line kept short", {std::string(100000, 'x'), "rea", "dy"}, 2},
                      MatchCase{"case counts", {"READY\n"}, -1},
                      MatchCase{"none", {"", "\r\n", "redy\n"}, -1}),
    TitleName<MatchCase>);

struct StepCase {
    const char* title;
    ReadyKind kind;
    ReadyLook look;
    uint64_t waited;
    ReadyStep step;
};

class ReadyStepDecision : public ::testing::TestWithParam<StepCase> {};

TEST_P(ReadyStepDecision, FollowsTheTable) {
    const StepCase& c = GetParam();
    EXPECT_EQ(DecideReadiness(c.kind, c.look, c.waited, 1000), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadyStepDecision,
    ::testing::Values(StepCase{"not yet", ReadyKind::File, {false, false, false, 0}, 999, ReadyStep::Wait},
                      StepCase{"met", ReadyKind::File, {false, true, false, 0}, 10, ReadyStep::Ready},
                      StepCase{"met at the timeout", ReadyKind::Port, {false, true, false, 0}, 1000, ReadyStep::Ready},
                      StepCase{"the timeout", ReadyKind::Port, {false, false, false, 0}, 1000, ReadyStep::NotReady},
                      StepCase{"met, then ended", ReadyKind::File, {false, true, true, 1}, 10, ReadyStep::Ready},
                      StepCase{"ended first", ReadyKind::Output, {false, false, true, 0}, 10, ReadyStep::EndedFirst},
                      StepCase{"exited with 0", ReadyKind::Exited, {false, false, true, 0}, 10, ReadyStep::Ready},
                      StepCase{"exited with 0 at the timeout", ReadyKind::Exited, {false, false, true, 0}, 5000,
                               ReadyStep::Ready},
                      StepCase{"exited with 1", ReadyKind::Exited, {false, false, true, 1}, 10,
                               ReadyStep::EndedFirst},
                      StepCase{"stopped outweighs met", ReadyKind::File, {true, true, false, 0}, 10,
                               ReadyStep::Stopped}),
    TitleName<StepCase>);

}  // namespace
