#include "fault_sweep.h"

#include <algorithm>
#include <set>

#include "log/log.h"
#include "supervisor/supervisor.h"

namespace {

// Calls that give nothing to fail: they return nothing, or memory.
const std::set<std::string> Unfailing = {"Sleep", "WipeMemory", "WriteStandardOutput", "WriteStandardError",
                                         "LocalFree", "Control"};

std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

std::string WithError(std::string text) {
    for (size_t at; (at = text.find("{e}")) != std::string::npos;) text.replace(at, 3, std::to_string(SweptError));
    return text;
}

Lines WithError(const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) out.push_back(WithError(line));
    return out;
}

struct SweptCall {
    std::string name;
    int nth;
};

std::vector<SweptCall> CallsToFail(const Lines& calls, const std::string& from, const Lines& elsewhere) {
    std::vector<SweptCall> swept;
    std::map<std::string, int> seen;
    bool on = from.empty();
    for (const std::string& line : calls) {
        on = on || line.rfind(from, 0) == 0;
        std::string name = FirstWord(line);
        int nth = ++seen[name];
        bool theirs = std::any_of(elsewhere.begin(), elsewhere.end(),
                                  [&](const std::string& part) { return line.find(part) != std::string::npos; });
        if (on && Unfailing.count(name) == 0 && !theirs) swept.push_back({name, nth});
    }
    return swept;
}

// The row for the call that failed: the one naming its whole line, as threads
// may take their turns in another order from run to run; else the one for
// its nth use, else the one for its name.
const FaultOutcome* ExpectedOutcome(const SweptOperation& operation, const SweptCall& call) {
    std::string failed;
    for (const std::string& line : fake::Calls())
        if (line.find(" => error " + std::to_string(SweptError)) != std::string::npos) failed = line.substr(0, line.find(" => "));
    for (const std::string& key : {failed, call.name + "#" + std::to_string(call.nth), call.name}) {
        auto found = operation.faults.find(key);
        if (found != operation.faults.end()) return &found->second;
    }
    return nullptr;
}

void ExpectOutcome(const FaultOutcome& expected, int result) {
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(LogMessages(), WithError(expected.messages));
    EXPECT_EQ(fake::StandardError(), WithError(expected.standardError));
    if (!expected.output.empty()) {
        EXPECT_NE(fake::StandardOutput().find(WithError(expected.output)), std::string::npos) << fake::StandardOutput();
    }
}

// After whatever happened, the log still takes an entry and the operation's
// next step works.
void ExpectNextWorks(const SweptOperation& operation) {
    fake::ClearCalls();
    WriteLog("next");
    Lines messages = LogMessages();
    EXPECT_TRUE(!messages.empty() && messages.back() == "next") << "the log no longer takes entries";
    if (operation.next) {
        EXPECT_EQ(operation.next(), 1) << "the next step fails";
    }
}

}  // namespace

Lines SlotHandles() {
    Lines held;
    bool jobs = false;
    for (int slot = 0; slot < SlotCount; ++slot) {
        SlotRecord record = ReadSlot(slot);
        jobs = jobs || record.job != nullptr;
        if (record.process.hProcess == nullptr) continue;
        held.push_back("process " + std::to_string(record.process.dwProcessId));
        held.push_back("thread " + std::to_string(record.process.dwThreadId));
    }
    // The double names a job by its number only: the slots hold every one open.
    if (jobs)
        for (const std::string& label : fake::OpenHandles())
            if (label.rfind("job ", 0) == 0) held.push_back(label);
    return held;
}

void ExpectClosedNewestFirst(const Lines& held) {
    Lines open;
    for (const std::string& event : fake::HandleEvents()) {
        // The status handle is the manager's, never closed.
        if (event.find(" status ") != std::string::npos) continue;
        if (event.rfind("open ", 0) == 0) {
            open.push_back(event.substr(5));
            continue;
        }
        std::string closed = event.substr(6);
        // Opened before the run, as a slot's program is for its stop.
        if (std::find(open.begin(), open.end(), closed) == open.end()) continue;
        // Those held stay where they are in the order; the rest close LIFO.
        auto newest = std::find_if(open.rbegin(), open.rend(), [&](const std::string& label) {
            return std::find(held.begin(), held.end(), label) == held.end() || label == closed;
        });
        ASSERT_NE(newest, open.rend()) << event;
        EXPECT_EQ(closed, *newest) << "closed out of order";
        open.erase(std::find(open.begin(), open.end(), closed));
    }
    for (const std::string& label : held) std::erase(open, label);
    EXPECT_EQ(open, Lines{}) << "left open";
}

void SweepFaults(const SweptOperation& operation, const std::function<void()>& fresh) {
    fresh();
    operation.setup();
    int result = operation.run();
    {
        SCOPED_TRACE("nothing fails");
        ExpectOutcome(operation.clean, result);
        Lines held = SlotHandles();
        held.insert(held.end(), operation.clean.left.begin(), operation.clean.left.end());
        ExpectClosedNewestFirst(held);
        EXPECT_EQ(fake::Faults(), Lines{});
    }
    std::vector<SweptCall> calls = CallsToFail(fake::Calls(), operation.sweepFrom, operation.sweptElsewhere);
    if (operation.endThreads) operation.endThreads();
    ASSERT_FALSE(calls.empty()) << "no call to fail";
    // How many runs the sweep made, in the test's XML report.
    ::testing::Test::RecordProperty("faults_swept", static_cast<int>(calls.size()));
    for (const SweptCall& call : calls) {
        std::string title = call.name + " #" + std::to_string(call.nth);
        SCOPED_TRACE(title + " fails with " + std::to_string(SweptError));
        // A thread of the run before must not meet the fresh double.
        EXPECT_TRUE(fake::WaitForCoreThreads()) << "a thread of the run before is still running";
        fresh();
        operation.setup();
        fake::Fail(call.name, SweptError, call.nth);
        int failedResult = operation.run();
        const FaultOutcome* expected = ExpectedOutcome(operation, call);
        if (expected == nullptr) {
            ADD_FAILURE() << "no expected outcome";
            if (operation.endThreads) operation.endThreads();
            continue;
        }
        ExpectOutcome(*expected, failedResult);
        Lines held = SlotHandles();
        held.insert(held.end(), expected->left.begin(), expected->left.end());
        // A handle whose close failed is still open, and known to be.
        for (const std::string& line : fake::Calls())
            if (line.find(" => error " + std::to_string(SweptError)) != std::string::npos &&
                (call.name == "CloseHandle" || call.name == "CloseServiceHandle"))
                held.push_back(line.substr(call.name.size() + 1, line.find(" => ") - call.name.size() - 1));
        ExpectClosedNewestFirst(held);
        EXPECT_EQ(fake::Faults(), Lines{});
        ExpectNextWorks(operation);
        EXPECT_EQ(fake::Faults(), Lines{});
        if (operation.endThreads) operation.endThreads();
    }
}
