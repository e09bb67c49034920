// The fault sweep: an operation is run once to learn the platform calls it
// makes, then once more for each of them with that call failing, with an
// error number that nothing in the core tells apart. Each run starts from a
// fresh double and core and is checked on its own: the operation's result,
// the exact log (and standard error), every handle it opened closed (newest
// first) or held by a slot, no fault of the double, and that the log and the
// operation's next step still work.
//
// Every call the operation makes needs an expected outcome in its table: a
// new platform call in an operation fails its sweep until it has its row.
#pragma once

#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "test_support.h"

constexpr uint32_t SweptError = 7373;

// What a run gives when one call fails. "{e}" in a text stands for SweptError.
struct FaultOutcome {
    int result;
    Lines messages;             // the log's messages, the startup entries included
    std::string standardError = "";  // printed
    std::string output = "";         // part of what is printed on standard output, when not empty
    Lines left = {};                 // handles the run leaves open on purpose
};

struct SweptOperation {
    const char* name;
    std::function<void()> setup;  // after the fresh start
    std::function<int()> run;
    FaultOutcome clean;  // without a failure
    // By the call's whole line in the record as it failed, by "name#n" for
    // its nth use in the run, or by its name; the first found wins.
    std::map<std::string, FaultOutcome> faults;
    // Only calls from the first whose line starts with this are failed.
    std::string sweepFrom;
    // After the failed run, with nothing failing: must give 1.
    std::function<int()> next;
    // Calls not failed here, by a part of their line: the log's append and
    // its writers' mutex have a sweep of their own.
    Lines sweptElsewhere = {"AppendToFile ", "quorvane-log-"};
    // Ends the threads that a run leaves running on purpose, after its
    // checks and its next step; none by default.
    std::function<void()> endThreads = nullptr;
};

inline std::ostream& operator<<(std::ostream& out, const SweptOperation& operation) { return out << operation.name; }
inline std::string SweptName(const ::testing::TestParamInfo<SweptOperation>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Every handle opened in the run was closed, the most recently opened first,
// except those that held (a slot's process and thread, a handle whose close
// failed) keeps open.
void ExpectClosedNewestFirst(const Lines& held = {});
// The handles of the programs in the slots: "process N", "thread M".
Lines SlotHandles();

// Runs the sweep of one operation; each failure is reported with the call.
void SweepFaults(const SweptOperation& operation, const std::function<void()>& fresh);

// A fixture for one table of operations.
class FaultSweep : public CoreTest, public ::testing::WithParamInterface<SweptOperation> {
protected:
    void Sweep() {
        SweepFaults(GetParam(), [this] { SetUp(); });
    }
};
