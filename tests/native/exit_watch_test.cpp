// The exit watch with the crash-loop guard: programs' ends seen as they
// happen, the relaunches and their delays on the virtual clock, the log
// entries in their order, failed launches retried, "-b n" and stops during a
// delay, slots that hold up no other, and the periodic pass as a backstop.
//
// The watch's thread and the registered waits are threads the double tracks.
// The clock is held: it moves only when the test advances it, so that a slot
// can be seen waiting, and only once those threads are all blocked, so that
// the watch's wait has begun with the deadline it read. The test's own thread
// ends programs and waits in real time for the watch to act.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/service_runtime.h"
#include "status/status_record.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// The program the slot holds; a failure, and a program of pid 0, when it
// holds none.
fake::Process ProgramIn(int slot) {
    std::optional<fake::Process> program = fake::ProcessById(SlotProcess(slot).dwProcessId);
    EXPECT_TRUE(program.has_value()) << "slot " << slot << " holds no program";
    return program.value_or(fake::Process{});
}

// Waits until the slot holds a program other than the one given, and gives
// it. A fatal failure when none came: called inside ASSERT_NO_FATAL_FAILURE,
// the test ends there rather than go on with a program that is not there.
void AwaitNextProgram(int slot, uint32_t previousPid, fake::Process* next) {
    uint32_t pid = 0;
    ASSERT_TRUE(WaitUntil([&] {
        pid = SlotProcess(slot).dwProcessId;
        return pid != 0 && pid != previousPid;
    })) << "slot " << slot << " was not relaunched";
    std::optional<fake::Process> program = fake::ProcessById(pid);
    ASSERT_TRUE(program.has_value()) << "pid " << pid << " of slot " << slot << " was never launched";
    *next = *program;
}

std::string Started(int slot, uint32_t pid) {
    return "Started process " + std::to_string(slot) + ", pid " + std::to_string(pid);
}

class ExitWatchTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        SetSetting("Settings", "WatchExits", "Yes");
        ASSERT_EQ(StartExitWatch(), 1);
        fake::HoldClock(true);
    }

    void TearDown() override {
        CloseLaunches();
        StopAllProcesses();
        EndExitWatch();
        EXPECT_EQ(fake::OpenHandles(), Lines{}) << "a wait or handle outlived its slot";
        CoreTest::TearDown();
    }

    // Moves the clock on from the test's own thread: its timed waits pass at once.
    static void Advance(uint32_t milliseconds) {
        os::WaitForSingleObject(os::CreateEventA(1, 0), milliseconds);
    }

    // Waits until the slot waits for a relaunch due at the clock's time at.
    static void AwaitDue(int slot, uint64_t at) {
        EXPECT_TRUE(WaitUntil([&] {
            SlotRecord record = ReadSlot(slot);
            return record.state == SlotState::Waiting && record.relaunchAt == 1000000 + at;
        })) << "slot " << slot << " is not waiting for a launch at " << at;
    }

    static fake::Process Launch(int slot, const Keys& keys = {}) {
        ConfigureProgram(slot, keys);
        EXPECT_EQ(StartProcess(slot), 1);
        return ProgramIn(slot);
    }
};

struct EndCase {
    const char* title;
    uint32_t exitCode;
    const char* shown;
};

class ExitWatchEndTest : public ExitWatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExitWatchEndTest, AnEndIsSeenAtOnceLoggedAndRelaunched) {
    fake::Process first = Launch(0, {{"Restart", "Yes"}});
    Advance(6000);  // past "RestartThrottle": no delay
    uint64_t ended = fake::Now();
    fake::EndProcess(first.pid, GetParam().exitCode);
    fake::Process second;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, first.pid, &second));
    EXPECT_EQ(second.createdAt, ended);
    EXPECT_TRUE(WaitUntil([] { return LogMessages().size() == 4; }));
    EXPECT_EQ(LogMessages(), (Lines{Started(0, first.pid),
                                    "Process 0 ended with exit code " + std::string(GetParam().shown) + " after 6100 ms",
                                    Started(0, second.pid), "Restarted process 0"}));
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.state, SlotState::Running);
    EXPECT_EQ(record.failedStarts, 0u);
    EXPECT_EQ(record.lastExitCode, GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitWatchEndTest,
                         ::testing::Values(EndCase{"Zero", 0, "0"}, EndCase{"Three", 3, "3"},
                                           // Unlike the periodic pass, the watch knows the program is gone.
                                           EndCase{"StillActive", os::STILL_ACTIVE, "259"},
                                           EndCase{"AccessViolation", 0xC0000005u, "3221225477"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.title); });

// A program that ends at once, over and over: launched again after 1, 2, 4
// and then 5 s (the cap), one entry per decision, and the watch never sleeps.
TEST_F(ExitWatchTest, ACrashLoopIsRelaunchedWithDoublingDelaysUpToTheCap) {
    fake::Process program = Launch(0, {{"Restart", "Yes"}, {"PauseStart", "0"}, {"RestartDelayMax", "5000"}});
    std::vector<uint64_t> starts{program.createdAt};
    Lines expected{Started(0, program.pid)};
    const uint32_t delays[] = {1000, 2000, 4000, 5000, 5000};
    for (int k = 1; k <= 5; ++k) {
        fake::EndProcess(program.pid, 1);
        AwaitDue(0, fake::Now() + delays[k - 1]);
        Advance(delays[k - 1]);
        ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, program.pid, &program));
        starts.push_back(program.createdAt);
        expected.push_back("Process 0 ended with exit code 1 after 0 ms");
        expected.push_back("Process 0 ended within 5000 ms of its start (" + std::to_string(k) +
                           " in a row); next launch in " + std::to_string(delays[k - 1]) + " ms");
        expected.push_back(Started(0, program.pid));
        expected.push_back("Restarted process 0");
    }
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, 1000, 3000, 7000, 12000, 17000}));
    EXPECT_TRUE(WaitUntil([&] { return LogMessages().size() == expected.size(); }));
    EXPECT_EQ(LogMessages(), expected);
    EXPECT_EQ(ReadSlot(0).failedStarts, 5u);

    // A run as long as "RestartThrottle" starts the count anew.
    Advance(5000);
    fake::EndProcess(program.pid, 0);
    fake::Process after;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, program.pid, &after));
    EXPECT_EQ(after.createdAt, 22000u);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(0).failedStarts == 0; }));
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>{});
}

TEST_F(ExitWatchTest, AFailedLaunchIsRetriedOnTheSameSequenceUntilTheProgramIsBack) {
    ConfigureProgram(0, {{"Restart", "Yes"}});
    fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND, 1, 3);
    EXPECT_EQ(StartProcess(0), 0);
    SlotRecord waiting = ReadSlot(0);
    EXPECT_EQ(waiting.state, SlotState::Waiting);
    EXPECT_EQ(waiting.failedStarts, 1u);
    AwaitDue(0, 1000);
    for (uint32_t delay : {1000, 2000, 4000}) {
        AwaitDue(0, fake::Now() + delay);
        Advance(delay);
    }
    fake::Process back;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, 0, &back));
    EXPECT_EQ(back.createdAt, 1000u + 2000u + 4000u);
    EXPECT_EQ(fake::CallCount("CreateProcessA"), 4);
    const std::string failure = "Failed to start program 'C:\\bin\\p0.exe', error code = 2";
    EXPECT_TRUE(WaitUntil([] { return LogMessages().size() == 5; }));
    EXPECT_EQ(LogMessages(), (Lines{failure, failure, failure, Started(0, back.pid), "Restarted process 0"}));
    // Launched is not yet a run long enough.
    EXPECT_EQ(ReadSlot(0).failedStarts, 3u);
}

// A launch refused for an ambiguous command line is a failed launch: it is
// retried on the guard's sequence, and runs once the planted program is gone.
TEST_F(ExitWatchTest, AnAmbiguousLaunchIsRetriedAsAFailedOne) {
    const std::string meant = "C:\\qv\\dir with space\\prog.exe";
    fake::SetFile(meant, "");
    fake::SetFile("C:\\qv\\dir.exe", "");
    ConfigureSlot(0, meant + " x", {{"Restart", "Yes"}});
    EXPECT_EQ(StartProcess(0), 0);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Waiting);
    EXPECT_EQ(ReadSlot(0).failedStarts, 1u);
    AwaitDue(0, 1000);
    Advance(1000);
    AwaitDue(0, fake::Now() + 2000);
    EXPECT_EQ(ReadSlot(0).failedStarts, 2u);
    fake::RemoveFile("C:\\qv\\dir.exe");
    Advance(2000);
    fake::Process back;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, 0, &back));
    EXPECT_EQ(back.commandLine, meant + " x");
    const std::string refused = "Program of process 0 is ambiguous: C:\\qv\\dir.exe and " + meant +
                                " both exist; quote the path";
    EXPECT_TRUE(WaitUntil([] { return LogMessages().size() == 4; }));
    EXPECT_EQ(LogMessages(), (Lines{refused, refused, Started(0, back.pid), "Restarted process 0"}));
}

TEST_F(ExitWatchTest, AFailedLaunchOfASlotWithoutRestartLeavesItEmpty) {
    ConfigureProgram(0);
    fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StartProcess(0), 0);
    EXPECT_EQ(ReadSlot(0).state, SlotState::Empty);
    EXPECT_EQ(ReadSlot(0).relaunchAt, 0u);
}

TEST_F(ExitWatchTest, ASlotWithoutRestartIsEmptiedAndStaysEmpty) {
    fake::Process program = Launch(3, {{"Restart", "No"}});
    fake::EndProcess(program.pid, 2);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(3).state == SlotState::Empty; }));
    EXPECT_EQ(LogMessages(), (Lines{Started(3, program.pid), "Process 3 ended with exit code 2 after 100 ms"}));
    EXPECT_EQ(fake::OpenHandles(), Lines{"own thread 1"});  // the watch's
    Advance(600000);
    EXPECT_EQ(fake::LaunchCount(), 1);
}

// A done program is not relaunched whatever "Restart" says, and "-b n"
// launches the slot again all the same.
struct DoneEndCase {
    const char* title;
    Keys keys;
    uint32_t exitCode;
    SlotState after;  // once the watch acted on the end
    int launches;     // after ten minutes more
};

class ExitWatchDoneTest : public ExitWatchTest, public ::testing::WithParamInterface<DoneEndCase> {};

TEST_P(ExitWatchDoneTest, ADoneProgramStaysEndedUntilTheSlotIsRestarted) {
    const DoneEndCase& c = GetParam();
    fake::Process program = Launch(2, c.keys);
    fake::EndProcess(program.pid, c.exitCode);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(2).exited; }));
    EXPECT_EQ(ReadSlot(2).state, c.after);
    Advance(600000);
    EXPECT_TRUE(WaitUntil([&c] { return fake::LaunchCount() == c.launches; })) << fake::LaunchCount();
    if (c.after != SlotState::Done) return;
    EXPECT_EQ(ReadSlot(2).state, SlotState::Done);
    RestartProcess(2);
    EXPECT_EQ(fake::LaunchCount(), 2);
    EXPECT_EQ(ReadSlot(2).state, SlotState::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitWatchDoneTest,
    ::testing::Values(DoneEndCase{"a done code with restart", {{"Restart", "Yes"}, {"DoneExitCodes", "3, 4"}}, 3,
                                  SlotState::Done, 1},
                      DoneEndCase{"another code with restart", {{"Restart", "Yes"}, {"DoneExitCodes", "3, 4"}}, 5,
                                  SlotState::Waiting, 2},
                      DoneEndCase{"zero without restart", {{"Restart", "No"}}, 0, SlotState::Done, 1},
                      DoneEndCase{"a failure without restart", {{"Restart", "No"}}, 1, SlotState::Empty, 1}),
    TitleName<DoneEndCase>);

// "-b n" during a delay launches at once, starts the count anew, and the
// relaunch that was due never comes.
TEST_F(ExitWatchTest, ARestartDuringADelayLaunchesAtOnceAndResetsTheCount) {
    // Every run is short of this throttle.
    fake::Process program = Launch(0, {{"Restart", "Yes"}, {"RestartDelay", "60000"}, {"RestartThrottle", "600000"}});
    fake::EndProcess(program.pid, 1);
    AwaitDue(0, fake::Now() + 60000);
    EXPECT_EQ(ReadSlot(0).failedStarts, 1u);
    uint64_t bounced = fake::Now();
    RestartProcess(0);
    fake::Process restarted = ProgramIn(0);
    EXPECT_EQ(restarted.createdAt, bounced);
    EXPECT_EQ(ReadSlot(0).failedStarts, 0u);
    EXPECT_EQ(ReadSlot(0).relaunchAt, 0u);
    Advance(120000);
    EXPECT_EQ(fake::LaunchCount(), 2);
    fake::EndProcess(restarted.pid, 1);
    EXPECT_TRUE(WaitUntil([] { return ReadSlot(0).state == SlotState::Waiting; }));
    EXPECT_EQ(LogMessages().back(), "Process 0 ended within 600000 ms of its start (1 in a row); next launch in 60000 ms");
}

class ExitWatchStopTest : public ExitWatchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExitWatchStopTest, AStopDuringADelayCancelsTheRelaunch) {
    fake::Process program = Launch(0, {{"Restart", "Yes"}});
    fake::EndProcess(program.pid, 1);
    AwaitDue(0, fake::Now() + 1000);
    if (std::string(GetParam()) == "StopProcess") {
        StopProcess(0);
    } else {
        BeginServiceStop();
        StopServiceSlots([](uint32_t, uint32_t, bool) {});
    }
    SlotRecord record = ReadSlot(0);
    EXPECT_EQ(record.state, SlotState::Empty);
    EXPECT_EQ(record.relaunchAt, 0u);
    EXPECT_EQ(record.failedStarts, 0u);
    Advance(600000);
    EXPECT_EQ(fake::LaunchCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Stops, ExitWatchStopTest, ::testing::Values("StopProcess", "ServiceStop"));

TEST_F(ExitWatchTest, NothingIsRelaunchedOnceLaunchesAreClosed) {
    fake::Process program = Launch(0, {{"Restart", "Yes"}});
    CloseLaunches();
    fake::EndProcess(program.pid, 0);
    Advance(600000);
    EXPECT_EQ(fake::LaunchCount(), 1);
    EXPECT_EQ(LogMessages(), Lines{Started(0, program.pid)});
}

// Slot 0 waits out a minute's delay and slot 1 its "PauseStart" of 30 s
// after a relaunch; slot 2's program ends meanwhile and is back at once.
// Slot 1's next end is acted on once its pause is over.
TEST_F(ExitWatchTest, ASlotInItsDelayOrPauseHoldsUpNoOther) {
    fake::Process zero =
        Launch(0, {{"Restart", "Yes"}, {"RestartDelay", "60000"}, {"RestartThrottle", "600000"}, {"PauseStart", "0"}});
    fake::Process one = Launch(1, {{"Restart", "Yes"}, {"RestartThrottle", "0"}, {"PauseStart", "30000"}});
    fake::Process two = Launch(2, {{"Restart", "Yes"}, {"RestartThrottle", "0"}, {"PauseStart", "0"}});
    fake::EndProcess(zero.pid, 1);
    AwaitDue(0, fake::Now() + 60000);
    uint64_t endOfOne = fake::Now();
    fake::EndProcess(one.pid, 1);
    fake::Process oneAgain;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(1, one.pid, &oneAgain));
    EXPECT_EQ(oneAgain.createdAt, endOfOne);
    fake::EndProcess(oneAgain.pid, 1);
    fake::EndProcess(two.pid, 1);
    fake::Process twoAgain;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(2, two.pid, &twoAgain));
    EXPECT_EQ(twoAgain.createdAt, endOfOne);
    Advance(30000);
    fake::Process oneThird;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(1, oneAgain.pid, &oneThird));
    EXPECT_EQ(oneThird.createdAt, endOfOne + 30000);
    Advance(30000);
    fake::Process zeroAgain;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(0, zero.pid, &zeroAgain));
    EXPECT_EQ(zeroAgain.createdAt, endOfOne + 60000);
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>{});
}

// The status file shows the slot waiting, with the time its launch is due.
TEST_F(ExitWatchTest, AWaitingSlotIsPublishedWithItsNextLaunch) {
    StartStatusPublisher();
    fake::Process program = Launch(0, {{"Restart", "Yes"}, {"RestartDelay", "4000"}});
    fake::EndProcess(program.pid, 1);
    AwaitDue(0, fake::Now() + 4000);
    EndStatusPublisher();
    StatusRecord record{};
    ASSERT_TRUE(DecodeStatus(fake::FileContent("C:\\qv\\quorvane.status"), &record));
    ASSERT_EQ(record.slots.size(), 1u);
    const SlotEntry& entry = record.slots[0];
    EXPECT_EQ(entry.state, RecordedState::Waiting);
    EXPECT_EQ(entry.pid, 0u);
    EXPECT_EQ(entry.lastExitCode, 1u);
    EXPECT_EQ(entry.nextLaunchTime - record.writtenAt, 4000u * 10000u);
}

// Without its registered wait a program's end is found by the periodic pass,
// which hands it to the watch: the same entries and the same guard.
TEST_F(ExitWatchTest, ThePeriodicPassIsTheBackstop) {
    fake::Fail("RegisterWaitForSingleObject", 8);
    fake::Process program = Launch(4, {{"Restart", "Yes"}});
    fake::EndProcess(program.pid, 9);
    Advance(1000);
    EXPECT_EQ(fake::LaunchCount(), 1);
    CheckAllProcesses();
    AwaitDue(4, 2100);
    Advance(1000);
    fake::Process again;
    ASSERT_NO_FATAL_FAILURE(AwaitNextProgram(4, program.pid, &again));
    EXPECT_EQ(again.createdAt, 1100u + 1000u);
    EXPECT_TRUE(WaitUntil([] { return LogMessages().size() == 6; }));
    EXPECT_EQ(LogMessages(),
              (Lines{"RegisterWaitForSingleObject failed, error code = 8", Started(4, program.pid),
                     "Process 4 ended with exit code 9 after 100 ms",
                     "Process 4 ended within 5000 ms of its start (1 in a row); next launch in 1000 ms",
                     Started(4, again.pid), "Restarted process 4"}));
}

TEST_F(ExitWatchTest, ARestartEndsTheProgramWithoutAnEntryOfItsEnd) {
    fake::Process program = Launch(5, {{"Restart", "Yes"}});
    RestartProcess(5);
    fake::Process restarted = ProgramIn(5);
    Advance(600000);
    EXPECT_EQ(fake::LaunchCount(), 2);
    EXPECT_EQ(LogMessages(), (Lines{Started(5, program.pid), Started(5, restarted.pid)}));
}

TEST_F(CoreTest, WithoutWatchExitsNothingIsWatched) {
    SetSetting("Settings", "WatchExits", "No");
    EXPECT_EQ(StartExitWatch(), 0);
    EXPECT_FALSE(WatchingExits());
    ConfigureProgram(0, {{"Restart", "Yes"}});
    EXPECT_EQ(StartProcess(0), 1);
    EXPECT_EQ(fake::CallCount("RegisterWaitForSingleObject"), 0);
    EXPECT_EQ(fake::CallCount("CreateThread"), 0);
    EXPECT_EQ(LogMessages(), Lines{});
    StopAllProcesses();
}

TEST_F(CoreTest, AWatchWhoseThreadCannotStartLeavesTheServiceAsWithoutIt) {
    SetSetting("Settings", "WatchExits", "Y");
    fake::Fail("CreateThread", 8);
    EXPECT_EQ(StartExitWatch(), 0);
    EXPECT_FALSE(WatchingExits());
    EXPECT_EQ(LogMessages(), Lines{"CreateThread failed, error code = 8"});
    ConfigureProgram(0);
    EXPECT_EQ(StartProcess(0), 1);
    EXPECT_EQ(fake::CallCount("RegisterWaitForSingleObject"), 0);
    StopAllProcesses();
}

// The whole service: every launch logged, the stop's ends not taken for
// programs' own, and nothing left registered.
TEST_F(CoreTest, AServiceRunWithTheWatchStopsCleanly) {
    SetSetting("Settings", "WatchExits", "Yes");
    for (int slot : {0, 1}) ConfigureProgram(slot, {{"Restart", "Yes"}});
    fake::ConnectDispatcher({{"Quorvane"}, {os::SERVICE_CONTROL_STOP}, -1});
    EXPECT_EQ(RunAsService(), 1);
    std::vector<fake::Process> launched = fake::Processes();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(LogMessages(), (Lines{Started(0, launched[0].pid), Started(1, launched[1].pid)}));
    EXPECT_EQ(fake::CallCount("UnregisterWaitEx"), 2);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandles(), Lines{});
    EXPECT_FALSE(WatchingExits());
}

}  // namespace
