// Several threads acting on the same slots at once, as the control handler,
// the first launch loop and the exit monitor do, while programs end at
// random. Run under ThreadSanitizer, this is also the race check of the
// process table. The double records a fault when a program is launched while
// the previous launch of the same command line still runs, which is what a
// slot holding two live programs looks like from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

constexpr int Slots = 4;
constexpr int Rounds = 250;

class SlotConcurrencyTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        for (int slot = 0; slot < Slots; ++slot)
            ConfigureProgram(slot, {{"Restart", "Yes"}, {"PauseStart", "1"}, {"PauseEnd", "1"}});
    }

    // Every live program is the one its slot holds. Each occupied slot holds
    // its handles, and with the watch a registered wait, beside the watch's thread.
    static void ExpectNoProgramOutsideItsSlot(bool watched = false) {
        int occupied = 0;
        for (int slot = 0; slot < Slots; ++slot) occupied += SlotProcess(slot).hProcess != nullptr;
        EXPECT_EQ(fake::OpenHandleCount(), watched ? 3 * occupied + 1 : 2 * occupied);
        for (const fake::Process& p : fake::Processes()) {
            if (p.state == fake::ProcessState::Ended) continue;
            int slot = p.commandLine[8] - '0';  // Program(slot)
            EXPECT_EQ(SlotProcess(slot).hProcess, p.process) << "pid " << p.pid << " runs outside slot " << slot;
        }
    }
};

// Runs each actor on a thread of its own with its own random numbers.
void RunTogether(const std::vector<std::function<void(std::mt19937&)>>& actors) {
    std::vector<std::thread> threads;
    unsigned seed = 1;
    for (const auto& actor : actors)
        threads.emplace_back([&actor, seed = seed++] {
            std::mt19937 random(seed);
            actor(random);
        });
    for (std::thread& thread : threads) thread.join();
}

int AnySlot(std::mt19937& random) { return static_cast<int>(random() % Slots); }

void EndSomeProgram(std::mt19937& random) {
    std::vector<fake::Process> live;
    for (const fake::Process& p : fake::Processes())
        if (p.state == fake::ProcessState::Running) live.push_back(p);
    if (live.empty()) return;
    const uint32_t codes[] = {0, 1, os::STILL_ACTIVE};
    fake::EndProcess(live[random() % live.size()].pid, codes[random() % 3]);
}

// The monitor's pass, restarts, stops, launches and programs' ends, each on a
// thread of its own for Rounds rounds.
void RunEveryActorForRounds() {
    RunTogether({
        [](std::mt19937&) { for (int i = 0; i < Rounds; ++i) CheckAllProcesses(); },
        [](std::mt19937& r) { for (int i = 0; i < Rounds; ++i) RestartProcess(AnySlot(r)); },
        [](std::mt19937& r) { for (int i = 0; i < Rounds; ++i) StopProcess(AnySlot(r)); },
        [](std::mt19937& r) { for (int i = 0; i < Rounds; ++i) StartProcess(AnySlot(r)); },
        [](std::mt19937& r) { for (int i = 0; i < Rounds; ++i) EndSomeProgram(r); },
    });
}

TEST_F(SlotConcurrencyTest, LaunchStopRestartAndCheckKeepEachSlotWhole) {
    RunEveryActorForRounds();
    EXPECT_GT(fake::LaunchCount(), Slots);
    ExpectNoProgramOutsideItsSlot();
    StopAllProcesses();
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// The same with the exit watch relaunching beside them, its delays short:
// the periodic pass then hands ends to the watch, and registered waits come
// and go with every program.
TEST_F(SlotConcurrencyTest, TheWatchKeepsEachSlotWholeBesideTheOthers) {
    SetSetting("Settings", "WatchExits", "Yes");
    for (int slot = 0; slot < Slots; ++slot) {
        SetSetting("Process" + std::to_string(slot), "RestartDelay", "1");
        SetSetting("Process" + std::to_string(slot), "RestartDelayMax", "4");
    }
    ASSERT_EQ(StartExitWatch(), 1);
    RunEveryActorForRounds();
    // Frozen, so that the watch relaunches nothing while the slots are compared.
    CloseLaunches();
    EXPECT_GT(fake::CallCount("RegisterWaitForSingleObject"), Slots);
    ExpectNoProgramOutsideItsSlot(true);
    StopAllProcesses();
    EndExitWatch();
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(SlotConcurrencyTest, NothingIsLaunchedOnceAStopOfAllHasBegun) {
    std::atomic<bool> stopped{false};
    int launchesAtStop = -1;
    RunTogether({
        [&](std::mt19937&) { while (!stopped) CheckAllProcesses(); },
        [&](std::mt19937& r) { while (!stopped) RestartProcess(AnySlot(r)); },
        [&](std::mt19937& r) { while (!stopped) StartProcess(AnySlot(r)); },
        [&](std::mt19937& r) { while (!stopped) EndSomeProgram(r); },
        [&](std::mt19937&) {
            while (fake::LaunchCount() < 50) std::this_thread::yield();
            CloseLaunches();
            StopAllProcesses();
            // The others are still at work: none of them may bring a program up.
            EXPECT_EQ(fake::LiveProcessCount(), 0);
            launchesAtStop = fake::LaunchCount();
            for (int i = 0; i < 100; ++i) std::this_thread::yield();
            stopped = true;
        },
    });
    EXPECT_EQ(fake::LaunchCount(), launchesAtStop);
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

}  // namespace
