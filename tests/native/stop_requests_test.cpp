// The requests a stop sends as "StopRequest" says: which calls each value
// makes for each kind of program, in which order, which failures are told
// and which passed over, the service's own Ctrl+C routine, the attach lock
// that holds launches back, and the wait for a console tree in a job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

enum class Kind {
    LeavesOnCtrlC,   // a console program whose control routine leaves (code 3)
    LeavesOnClose,   // a windowed program that leaves on WM_CLOSE (code 4)
    LeavesOnQuit,    // a console program with a message loop (code 5)
    IgnoresAll,      // a console program that takes Ctrl+C and stays
    // A console program with a message loop and no control routine: the
    // default routine ends it on Ctrl+C with STATUS_CONTROL_C_EXIT, before
    // its quit handling ran.
    MessageLoopOnly,
};

constexpr uint32_t ControlCExit = 0xC000013A;

struct RequestCase {
    const char* title;
    const char* stopRequest;  // nullptr: the key not given
    Kind kind;
    Lines requests;      // the calls of the requests, {pid} and {tid} for the program's
    uint32_t exitCode;   // 0: ended by the termination after "PauseEnd"
    Lines log;
    uint32_t leftAfter = 0;  // milliseconds from the stop until it left by itself
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.title; }

constexpr uint32_t PauseEnd = 2000;

Lines Requests() {
    Lines requests;
    for (const std::string& line : fake::Calls({"SetConsoleCtrlHandler", "FreeConsole", "AttachConsole",
                                                "GenerateConsoleCtrlEvent", "PostCloseToProcessWindows",
                                                "PostThreadMessageA", "TerminateProcess"}))
        requests.push_back(line);
    return requests;
}

std::string Filled(std::string line, const fake::Process& p) {
    for (auto [mark, value] : {std::pair{"{pid}", p.pid}, std::pair{"{tid}", p.tid}})
        for (size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, 5, std::to_string(value));
    return line;
}

class StopRequestTest : public CoreTest {
protected:
    static fake::Process Launch(int slot, const char* stopRequest, Kind kind, Keys keys = {}) {
        keys.emplace_back("PauseEnd", std::to_string(PauseEnd));
        if (stopRequest != nullptr) keys.emplace_back("StopRequest", stopRequest);
        ConfigureProgram(slot, keys);
        EXPECT_EQ(StartProcess(slot), 1);
        fake::Process p = fake::Processes().back();
        if (kind == Kind::LeavesOnCtrlC) fake::LeaveOnCtrlC(p.pid, 3);
        if (kind == Kind::LeavesOnClose) fake::MakeWindowed(p.pid, 2, 4);
        if (kind == Kind::LeavesOnQuit || kind == Kind::MessageLoopOnly) fake::LeaveOnQuit(p.pid, 5);
        if (kind == Kind::MessageLoopOnly) fake::LeaveOnCtrlC(p.pid, ControlCExit);
        fake::ClearCalls();
        return p;
    }
};

class StopRequestTableTest : public StopRequestTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(StopRequestTableTest, SendsTheRequestsInOrderThenWaitsAndEnds) {
    const RequestCase& c = GetParam();
    fake::Process p = Launch(0, c.stopRequest, c.kind);
    uint64_t before = fake::Now();
    StopProcess(0);
    Lines expected;
    for (const std::string& line : c.requests) expected.push_back(Filled(line, p));
    if (c.exitCode == 0) expected.push_back(Filled("TerminateProcess pid={pid} code=0", p));
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(ReadSlot(0).lastExitCode, c.exitCode);
    EXPECT_EQ(fake::Now() - before, c.exitCode == 0 ? PauseEnd : c.leftAfter);
    EXPECT_EQ(ReadSlot(0).process.hProcess, nullptr);
    EXPECT_EQ(fake::AttachedConsole(), 0u);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(LogMessages(), c.log);
}

const Lines Quit{"PostThreadMessageA tid={tid} msg=0x12 w=0 l=0"};
const Lines CtrlC{"SetConsoleCtrlHandler add=1", "FreeConsole", "AttachConsole pid={pid}",
                  "GenerateConsoleCtrlEvent event=0 group=0", "FreeConsole"};
// A windowed program has no console: the attach fails and nothing is sent.
const Lines CtrlCNoConsole{"SetConsoleCtrlHandler add=1", "FreeConsole", "AttachConsole pid={pid} => error 31"};
// A quit message to a program that has left already: refused, unsaid.
const Lines QuitTooLate{"PostThreadMessageA tid={tid} msg=0x12 w=0 l=0 => error 1444"};
const Lines Close{"PostCloseToProcessWindows pid={pid}"};

Lines Then(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const RequestCase RequestCases[] = {
    {"the default leaves a console program to be ended", nullptr, Kind::LeavesOnCtrlC, Quit, 0, {}},
    {"the default reaches a message loop", nullptr, Kind::LeavesOnQuit, Quit, 5, {}},
    {"CtrlC reaches a console program", "CtrlC", Kind::LeavesOnCtrlC, CtrlC, 3, {}},
    {"CtrlC to a program that takes it and stays", "ctrlc", Kind::IgnoresAll, CtrlC, 0, {}},
    {"CtrlC finds no console in a windowed program", "CtrlC", Kind::LeavesOnClose, CtrlCNoConsole, 0, {}},
    {"Close reaches a windowed program", "Close", Kind::LeavesOnClose, Close, 4, {}},
    {"Close finds no window of a console program", "Close", Kind::LeavesOnCtrlC, Close, 0, {}},
    // All: the close and the quit at once; Ctrl+C only to a program still
    // there after a third of "PauseEnd".
    {"All reaches a console program by Ctrl+C", "All", Kind::LeavesOnCtrlC, Then(Then(Close, Quit), CtrlC), 3, {},
     PauseEnd / 3},
    {"All reaches a windowed program by close", "All", Kind::LeavesOnClose, Then(Close, QuitTooLate), 4, {}},
    {"All reaches a message loop by quit", "All", Kind::LeavesOnQuit, Then(Close, Quit), 5, {}},
    {"All lets a message loop without a control routine quit", "All", Kind::MessageLoopOnly, Then(Close, Quit), 5,
     {}},
    {"All, then the termination", "All", Kind::IgnoresAll, Then(Then(Close, Quit), CtrlC), 0, {}},
    // Ctrl+C alone still ends such a program by the default routine.
    {"CtrlC ends a message loop without a control routine", "CtrlC", Kind::MessageLoopOnly, CtrlC, ControlCExit, {}},
    {"an unknown value sends the quit message", "Ctrl+C", Kind::LeavesOnCtrlC, Quit, 0,
     {"Unknown StopRequest 'Ctrl+C' of process 0: the quit message is sent"}},
};

INSTANTIATE_TEST_SUITE_P(Requests, StopRequestTableTest, ::testing::ValuesIn(RequestCases));

// Windows gives 31 for a program without a console and 87 for one that has
// gone, Wine 6 for both: the request does not apply, and nothing is said.
// Any other error is a failure, logged with its number.
TEST_F(StopRequestTest, TellsANotApplicableAttachFromAFailedOne) {
    for (uint32_t error : {6u, 31u, 87u, 5u, 7373u}) {
        SCOPED_TRACE(error);
        SetUp();
        fake::Process p = Launch(0, "CtrlC", Kind::LeavesOnCtrlC);
        fake::Fail("AttachConsole", error);
        StopProcess(0);
        EXPECT_EQ(fake::ProcessById(p.pid)->exitCode, 0u) << "ended by the termination";
        Lines expected;
        if (error == 5 || error == 7373)
            expected.push_back("AttachConsole failed for process 0, error code = " + std::to_string(error));
        EXPECT_EQ(LogMessages(), expected);
        EXPECT_EQ(fake::CallCount("GenerateConsoleCtrlEvent"), 0);
    }
}

// Once attached, the console is let go of whatever happened in between.
TEST_F(StopRequestTest, LetsTheConsoleGoWhenTheEventFails) {
    Launch(0, "CtrlC", Kind::LeavesOnCtrlC);
    fake::Fail("GenerateConsoleCtrlEvent", 1);
    StopProcess(0);
    EXPECT_EQ(Requests().back(), "TerminateProcess pid=1004 code=0");
    EXPECT_EQ(fake::CallCount("FreeConsole"), 2);
    EXPECT_EQ(fake::AttachedConsole(), 0u);
    EXPECT_EQ(LogMessages(), Lines{"GenerateConsoleCtrlEvent failed for process 0, error code = 1"});
}

// The event reaches the service too while it is attached; the double counts
// it a fault unless a routine of the service's own takes it. The routine is
// installed before the first attach and kept (the event comes on a thread of
// its own, maybe after the service let go): never the null routine, whose
// ignore flag every program launched afterwards would inherit.
TEST_F(StopRequestTest, TheServicesOwnRoutineTakesItsCtrlCAndStaysInstalled) {
    fake::Process first = Launch(0, "CtrlC", Kind::LeavesOnCtrlC);
    Launch(1, "CtrlC", Kind::LeavesOnCtrlC);
    fake::ClearCalls();
    StopProcess(1);
    StopProcess(0);
    EXPECT_EQ(fake::Calls({"SetConsoleCtrlHandler"}), Lines{"SetConsoleCtrlHandler add=1"});
    EXPECT_TRUE(fake::HasCtrlRoutine());
    EXPECT_EQ(fake::ProcessById(first.pid)->exitCode, 3u);
    EXPECT_EQ(fake::Faults(), Lines{});
}

// Without its routine the service must not attach: it would end itself.
// The next stop tries to install it again.
TEST_F(StopRequestTest, WithoutItsOwnRoutineTheServiceSendsNoCtrlC) {
    Launch(0, "CtrlC", Kind::LeavesOnCtrlC);
    fake::Process second = Launch(1, "CtrlC", Kind::LeavesOnCtrlC);
    fake::Fail("SetConsoleCtrlHandler", 8);
    StopProcess(0);
    EXPECT_EQ(fake::CallCount("AttachConsole"), 0);
    EXPECT_EQ(LogMessages(), Lines{"SetConsoleCtrlHandler failed for process 0, error code = 8"});
    StopProcess(1);
    EXPECT_EQ(fake::CallCount("SetConsoleCtrlHandler"), 2);
    EXPECT_EQ(fake::ProcessById(second.pid)->exitCode, 3u);
}

// A launch on another thread while the stop is attached waits until the
// console is let go: created then, it would join the other program's console
// (the double counts that a fault). The hook runs while attached and returns
// only once the launch has reached the attach lock or, were the lock
// missing, its CreateProcessA.
TEST_F(StopRequestTest, TheAttachHoldsLaunchesBack) {
    Launch(0, "CtrlC", Kind::LeavesOnCtrlC);
    ConfigureProgram(1);
    std::thread launch;
    int waitersBefore = fake::LockWaiters();
    fake::OnCtrlEvent([&] {
        launch = std::thread([] { EXPECT_EQ(StartProcess(1), 1); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fake::LockWaiters() == waitersBefore && fake::CallCount("CreateProcessA") == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(fake::CallCount("CreateProcessA"), 0);
    });
    StopProcess(0);
    launch.join();
    Lines order = fake::Calls({"FreeConsole", "CreateProcessA"});
    ASSERT_EQ(order.size(), 3u) << ::testing::PrintToString(order);
    EXPECT_EQ(order[2].rfind("CreateProcessA ", 0), 0u) << "launched before the console was let go";
    EXPECT_TRUE(SlotOccupied(1));
    EXPECT_EQ(fake::Faults(), Lines{});
}

// "cmd /c" leaves at once on Ctrl+C while the program it started winds up:
// with "KillTree" the stop waits for the job to be empty, up to "PauseEnd",
// instead of ending the program in the middle of it.
TEST_F(StopRequestTest, AConsoleTreeInAJobIsWaitedForAsAWhole) {
    for (bool windsUpInTime : {true, false}) {
        SCOPED_TRACE(windsUpInTime ? "the child leaves within PauseEnd" : "the child stays");
        SetUp();
        fake::Process cmd = Launch(0, "CtrlC", Kind::LeavesOnCtrlC, {{"KillTree", "Yes"}});
        uint32_t child = fake::SpawnChild(cmd.pid);
        uint64_t before = fake::Now();
        // The child takes 300 ms to wind up after its Ctrl+C.
        if (windsUpInTime)
            fake::OnSleep([child, before](uint32_t) {
                if (fake::Now() - before >= 300 && fake::ProcessById(child)->state == fake::ProcessState::Running)
                    fake::EndProcess(child, 9);
            });
        StopProcess(0);
        EXPECT_EQ(fake::ProcessById(child)->exitCode, windsUpInTime ? 9u : 0u);
        EXPECT_EQ(fake::CallCount("TerminateJobObject"), windsUpInTime ? 0 : 1);
        uint64_t spent = fake::Now() - before;
        if (windsUpInTime) {
            EXPECT_GE(spent, 300u);
            EXPECT_LT(spent, 400u);
        } else {
            EXPECT_EQ(spent, PauseEnd);
        }
        EXPECT_EQ(ReadSlot(0).process.hProcess, nullptr);
        EXPECT_EQ(fake::LiveProcessCount(), 0);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        EXPECT_EQ(LogMessages(), Lines{});
    }
}

// All's Ctrl+C goes only to a program still there once a third of its
// "PauseEnd" has passed, and the termination comes at "PauseEnd"; a pause of
// 0 or less is the 50 ms of any stop. Each time is on the double's clock, the
// Ctrl+C's as its event is raised.
TEST_F(StopRequestTest, AllSendsCtrlCAfterAThirdOfPauseEndAndEndsAtPauseEnd) {
    const struct {
        const char* pauseEnd;
        uint64_t ctrlCAt, endAt;
    } cases[] = {{"2000", 666, 2000}, {"0", 16, 50}, {"-5", 16, 50}, {"1", 0, 1}, {"30000", 10000, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pauseEnd);
        SetUp();
        ConfigureProgram(0, {{"PauseEnd", c.pauseEnd}, {"StopRequest", "All"}});
        ASSERT_EQ(StartProcess(0), 1);
        fake::ClearCalls();
        uint64_t before = fake::Now();
        std::vector<uint64_t> ctrlC;
        fake::OnCtrlEvent([&] { ctrlC.push_back(fake::Now() - before); });
        StopProcess(0);
        EXPECT_EQ(ctrlC, std::vector<uint64_t>{c.ctrlCAt});
        EXPECT_EQ(fake::Now() - before, c.endAt);
        EXPECT_EQ(fake::CallCount("TerminateProcess"), 1);
        EXPECT_EQ(fake::Calls({"PostCloseToProcessWindows", "PostThreadMessageA", "GenerateConsoleCtrlEvent"}).size(), 3u);
    }
}

// Under "StopTogether" each slot gets its Ctrl+C when a third of its own
// "PauseEnd" from its own request has passed, the earliest first whatever
// the slots' order; a program that left on the quit message gets none.
TEST_F(StopRequestTest, TogetherEachSlotGetsItsCtrlCAtItsOwnThird) {
    SetSetting("Settings", "StopTogether", "Yes");
    const struct {
        int slot;
        const char* pauseEnd;
        Kind kind;
    } slots[] = {{0, "3000", Kind::IgnoresAll}, {1, "600", Kind::LeavesOnCtrlC}, {2, "0", Kind::IgnoresAll},
                 {3, "900", Kind::MessageLoopOnly}, {126, "1200", Kind::IgnoresAll}};
    std::map<uint32_t, int> slotOf;
    for (const auto& c : slots) {
        ConfigureProgram(c.slot, {{"PauseEnd", c.pauseEnd}, {"StopRequest", "All"}});
        ASSERT_EQ(StartProcess(c.slot), 1);
        fake::Process p = fake::Processes().back();
        if (c.kind == Kind::LeavesOnCtrlC) fake::LeaveOnCtrlC(p.pid, 3);
        if (c.kind == Kind::MessageLoopOnly) {
            fake::LeaveOnQuit(p.pid, 5);
            fake::LeaveOnCtrlC(p.pid, ControlCExit);
        }
        slotOf[p.pid] = c.slot;
    }
    uint64_t before = fake::Now();
    std::vector<std::pair<int, uint64_t>> ctrlC;
    fake::OnCtrlEvent([&] { ctrlC.emplace_back(slotOf[fake::AttachedConsole()], fake::Now() - before); });
    StopAllProcesses();
    EXPECT_EQ(ctrlC, (std::vector<std::pair<int, uint64_t>>{{2, 16}, {1, 200}, {126, 400}, {0, 1000}}));
    // The rest ended together once the longest wait is over.
    EXPECT_EQ(fake::Now() - before, 3000u);
    std::map<int, uint32_t> codes;
    for (const fake::Process& p : fake::Processes()) codes[slotOf[p.pid]] = p.exitCode;
    EXPECT_EQ(codes, (std::map<int, uint32_t>{{0, 0}, {1, 3}, {2, 0}, {3, 5}, {126, 0}}));
    EXPECT_EQ(fake::LiveProcessCount(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(LogMessages(), Lines{});
}

}  // namespace
