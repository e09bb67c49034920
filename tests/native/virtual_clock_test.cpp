// The double's virtual clock, tested on its own: every native test that
// measures time or runs the core's threads stands on it, and a fault in it
// would make a test pass that should fail, or hang at random.
//
// Each row plays a scene on threads that the double tracks (made with
// os::CreateThread) and compares what they noted, each line with the clock
// at that moment, with what the rule says. A scene is set up with the clock
// held, so that no thread's wait can move it before the others have begun,
// and plays out once the hold is let go.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/double/fake.h"
#include "test_support.h"

namespace {

std::string Outcome(uint32_t result) {
    switch (result) {
    case os::WAIT_OBJECT_0: return "signalled";
    case os::WAIT_TIMEOUT: return "timed out";
    default: return "failed " + std::to_string(result);
    }
}

void RunBody(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
}

class Scene {
public:
    Scene() : idle_(os::CreateEventA(1, 0)) {}

    // A thread the double tracks, running body.
    os::Handle Spawn(std::function<void()> body) {
        os::Handle thread = os::CreateThread(RunBody, new std::function<void()>(std::move(body)));
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.push_back(thread);
        return thread;
    }
    os::Handle Event(bool manualReset) {
        os::Handle event = os::CreateEventA(manualReset, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.push_back(event);
        return event;
    }
    // A running program, launched plainly.
    os::ProcessInformation Launch(const char* commandLine) {
        os::ProcessInformation launched = LaunchPlainly(commandLine);
        handles_.push_back(launched.hThread);
        handles_.push_back(launched.hProcess);
        watched = launched.hProcess;
        return launched;
    }
    os::Handle Register(os::Handle process, os::WaitCallback callback) {
        os::Handle wait = nullptr;
        EXPECT_EQ(os::RegisterWaitForSingleObject(&wait, process, callback, this), 1);
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back(wait);
        return wait;
    }
    int Unregister(os::Handle wait) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::erase(waits_, wait);
        }
        return os::UnregisterWaitEx(wait);
    }

    // Virtual time passes while this thread waits for ms.
    void Pass(uint32_t ms) { EXPECT_EQ(os::WaitForSingleObject(idle_, ms), os::WAIT_TIMEOUT); }
    // A line with the clock now.
    void Note(const std::string& what) { Add(what + " at " + std::to_string(fake::Now())); }
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    Lines Noted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Once every thread of the scene has returned: its waits unregistered,
    // its handles closed, newest first.
    void Finish() {
        for (os::Handle wait : waits_) EXPECT_EQ(os::UnregisterWaitEx(wait), 1);
        for (auto handle = handles_.rbegin(); handle != handles_.rend(); ++handle) os::CloseHandle(*handle);
        os::CloseHandle(idle_);
    }

    os::CriticalSection lock{};
    os::Handle watched = nullptr;  // the process of the last Launch

private:
    std::mutex mutex_;
    os::Handle idle_;  // never set
    std::vector<os::Handle> handles_;
    std::vector<os::Handle> waits_;
    Lines lines_;
};

std::string ExitCode(os::Handle process) {
    uint32_t code = 0;
    return os::GetExitCodeProcess(process, &code) ? std::to_string(code) : "unknown";
}

void CalledBack(void* context) {
    auto* scene = static_cast<Scene*>(context);
    scene->Note("called back, exit code " + ExitCode(scene->watched));
}

struct ClockCase {
    const char* title;
    void (*play)(Scene&);  // run with the clock held
    Lines noted;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.title; }

void OwnThreadWaits(Scene& s) {
    os::Handle never = s.Event(true);
    s.Note("own wait " + Outcome(os::WaitForSingleObject(never, 250)));
    os::Sleep(100);
    s.Note("own sleep done");
}

void Relay(Scene& s) {
    os::Handle first = s.Event(false), second = s.Event(false), third = s.Event(false);
    s.Spawn([&s, first, second] {
        os::WaitForSingleObject(first, os::INFINITE);
        s.Note("first woken");
        s.Pass(100);
        os::SetEvent(second);
    });
    s.Spawn([&s, second, third] {
        os::WaitForSingleObject(second, os::INFINITE);
        s.Note("second woken");
        s.Pass(100);
        os::SetEvent(third);
    });
    s.Spawn([&s, third] {
        os::WaitForSingleObject(third, os::INFINITE);
        s.Note("third woken");
        s.Pass(100);
        s.Note("third done");
    });
    os::SetEvent(first);
}

void Deadlines(Scene& s) {
    os::Handle never = s.Event(true);
    for (uint32_t ms : {300u, 100u, 200u})
        s.Spawn([&s, never, ms] {
            s.Note("wait of " + std::to_string(ms) + " ms " + Outcome(os::WaitForSingleObject(never, ms)));
        });
}

// The thread that ends wakes the one waiting for it in the same step that
// counts it out: until the woken one has run, no deadline may be reached.
void WokenYetToRun(Scene& s) {
    os::Handle go = s.Event(false), done = s.Event(false);
    os::Handle ending = s.Spawn([&s, go] {
        os::WaitForSingleObject(go, os::INFINITE);
        s.Pass(10);
    });
    s.Spawn([&s, ending, done] {
        s.Note("thread " + Outcome(os::WaitForSingleObject(ending, os::INFINITE)));
        os::SetEvent(done);
    });
    s.Spawn([&s, done] { s.Note("event " + Outcome(os::WaitForSingleObject(done, 500))); });
    os::SetEvent(go);
}

void MadeByRunningThread(Scene& s) {
    os::Handle set = s.Event(false);
    s.Spawn([&s, set] {
        s.Spawn([set] { os::SetEvent(set); });
        s.Pass(100);
    });
    s.Spawn([&s, set] { s.Note("event " + Outcome(os::WaitForSingleObject(set, 50))); });
}

void EachKind(Scene& s) {
    os::Handle event = s.Event(false);
    os::ProcessInformation program = s.Launch("C:\\bin\\waited.exe");
    os::Handle signaller = s.Spawn([&s, event, program] {
        s.Pass(100);
        os::SetEvent(event);
        s.Pass(100);
        os::TerminateProcess(program.hProcess, 7);
        s.Pass(100);
    });
    s.Spawn([&s, event, program, signaller] {
        s.Note("event " + Outcome(os::WaitForSingleObject(event, 1000)));
        uint32_t result = os::WaitForSingleObject(program.hProcess, 1000);
        s.Note("process " + Outcome(result) + " with exit code " + ExitCode(program.hProcess));
        s.Note("thread " + Outcome(os::WaitForSingleObject(signaller, 1000)));
    });
}

void TwoWaitsOnOneEvent(Scene& s, bool manualReset) {
    os::Handle event = s.Event(manualReset);
    for (uint32_t ms : {200u, 300u})
        s.Spawn([&s, event, ms] {
            uint32_t result = os::WaitForSingleObject(event, ms);
            if (result == os::WAIT_TIMEOUT && fake::Now() == ms)
                s.Add("timed out at its own deadline");
            else
                s.Note(Outcome(result));
        });
    s.Spawn([&s, event] {
        s.Pass(100);
        os::SetEvent(event);
    });
}
void AutoResetEvent(Scene& s) { TwoWaitsOnOneEvent(s, false); }
void ManualResetEvent(Scene& s) { TwoWaitsOnOneEvent(s, true); }

void RegisteredWaitCallsBack(Scene& s) {
    os::ProcessInformation program = s.Launch("C:\\bin\\watched.exe");
    s.Register(program.hProcess, CalledBack);
    s.Spawn([&s, program] {
        s.Pass(400);
        os::TerminateProcess(program.hProcess, 9);
        s.Pass(100);
        s.Note("terminator done");
    });
}

void UnregisteredWaitIsSilent(Scene& s) {
    os::ProcessInformation program = s.Launch("C:\\bin\\watched.exe");
    os::Handle wait = s.Register(program.hProcess, CalledBack);
    s.Spawn([&s, program, wait] {
        s.Pass(100);
        s.Note("unregistered " + std::to_string(s.Unregister(wait)));
        s.Pass(100);
        os::TerminateProcess(program.hProcess, 9);
        s.Pass(100);
        s.Note("terminator done");
    });
}

void CriticalSectionWait(Scene& s) {
    os::InitializeCriticalSection(&s.lock);
    s.Spawn([&s] {
        os::EnterCriticalSection(&s.lock);
        s.Pass(100);
        os::LeaveCriticalSection(&s.lock);
    });
    s.Spawn([&s] {
        s.Pass(10);
        os::EnterCriticalSection(&s.lock);
        s.Note("entered");
        os::LeaveCriticalSection(&s.lock);
    });
}

// A thread on its way to a wait of 100 ms is slow to begin it, as a busy
// machine may leave a thread between reading the clock and waiting: the test's
// own thread, waiting or sleeping, moves the held clock only once that wait
// has begun.
void SlowToItsWait(Scene& s, const std::function<void()>& ownPass) {
    os::Handle never = s.Event(true);
    s.Spawn([&s, never] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Note("wait " + Outcome(os::WaitForSingleObject(never, 100)));
    });
    ownPass();
}
void SlowToItsWaitOwnWait(Scene& s) { SlowToItsWait(s, [&s] { s.Pass(100); }); }
void SlowToItsWaitOwnSleep(Scene& s) { SlowToItsWait(s, [] { os::Sleep(100); }); }

const ClockCase ClockCases[] = {
    // A thread the double does not run sees a timed wait pass at once, as a
    // sleep: nothing else could end it.
    {"a test's own thread sees its timed waits pass at once", OwnThreadWaits,
     {"own wait timed out at 250", "own sleep done at 350"}},
    // A thread counts as running from its wake until it blocks again: time
    // passes only while every tracked thread is blocked.
    {"threads blocked and woken in turn", Relay,
     {"first woken at 0", "second woken at 100", "third woken at 200", "third done at 300"}},
    // The clock moves to the earliest deadline, never past it.
    {"deadlines reached in order, the earliest first", Deadlines,
     {"wait of 100 ms timed out at 100", "wait of 200 ms timed out at 200", "wait of 300 ms timed out at 300"}},
    {"a woken thread that has yet to run holds the clock", WokenYetToRun,
     {"thread signalled at 10", "event signalled at 10"}},
    // Counted before CreateThread returns, not once it begins: its maker's
    // wait cannot let a deadline pass before it has run.
    {"a thread made by a running thread counts as running at once", MadeByRunningThread,
     {"event signalled at 0"}},
    // A termination by another thread wakes the wait for the process, which
    // then reads the termination's exit code.
    {"waits on an event, a process and a thread", EachKind,
     {"event signalled at 100", "process signalled with exit code 7 at 200", "thread signalled at 300"}},
    // An auto-reset event lets one wait through; the other runs out its own
    // timeout, whichever of the two it is.
    {"of two waits on an auto-reset event one times out", AutoResetEvent,
     {"signalled at 100", "timed out at its own deadline"}},
    {"a manual-reset event lets both waits through", ManualResetEvent,
     {"signalled at 100", "signalled at 100"}},
    // The callback runs when the process is terminated, without the double's
    // lock, with the process ended: its exit code is the termination's.
    {"a registered wait calls back once its process ends", RegisteredWaitCallsBack,
     {"called back, exit code 9 at 400", "terminator done at 500"}},
    {"an unregistered wait never calls back", UnregisteredWaitIsSilent,
     {"unregistered 1 at 100", "terminator done at 300"}},
    // A thread waiting to enter a critical section is blocked, for the clock.
    {"a wait for a critical section is a blocked thread", CriticalSectionWait, {"entered at 100"}},
    // Moved at once, the clock would add the whole move to that wait's deadline.
    {"a test's own wait moves a held clock once the threads have blocked", SlowToItsWaitOwnWait,
     {"wait timed out at 100"}},
    {"a test's own sleep moves a held clock once the threads have blocked", SlowToItsWaitOwnSleep,
     {"wait timed out at 100"}},
};

class VirtualClock : public CoreTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(VirtualClock, NotesWhatTheRuleSays) {
    const ClockCase& c = GetParam();
    Scene scene;
    fake::HoldClock(true);
    c.play(scene);
    fake::HoldClock(false);
    ASSERT_TRUE(fake::WaitForCoreThreads(10000)) << "a thread of the scene never returned";
    EXPECT_EQ(scene.Noted(), c.noted);
    scene.Finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, VirtualClock, ::testing::ValuesIn(ClockCases), TitleName<ClockCase>);

}  // namespace
