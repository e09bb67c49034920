// What every native test shares: a fixture that gives each test a fresh
// double and a fresh core, and helpers to set the INI and read the log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/double/fake.h"

// Hooks into the core that only tests call, defined beside what they reach.
// The state of a new run, for tests that run many: launches open, every
// slot's record empty (its handles forgotten, not closed). process_table.cpp.
void ReopenLaunches();
// Ends the output capture's thread and forgets every capture, closing
// nothing: the double they used is about to be reset. output_capture.cpp.
void EndOutputCapture();
// The changes of a slot's state that the table of states refused since the
// last call (or SetUp), each as "process N: EVENT while STATE". process_table.cpp.
std::vector<std::string> TakeUnplannedTransitions();
// Ends the thread that hears of memory limits reached and forgets the
// slots' jobs, closing nothing but the thread. memory_limit_messages.cpp.
void EndMemoryLimitMessages();
// The service's status as last set, when no control is being handled.
// service_runtime.cpp.
os::ServiceStatus CurrentServiceStatus();
// Whether the service starts no status publisher; off again in every SetUp.
// status_publisher.cpp.
void KeepStatusPublisherOff(bool off);

using Lines = std::vector<std::string>;

constexpr const char* TestModulePath = "C:\\qv\\quorvane.exe";
constexpr const char* TestLogPath = "C:\\qv\\quorvane.log";
constexpr const char* TestIniPath = "C:\\qv\\quorvane.ini";

// Resets the double, derives the paths of TestModulePath, names the service
// "Quorvane", creates the locks and empties the slots. After the
// test, the double must have seen no fault (no handle closed twice, none used
// after its close, no program launched twice at once).
//
// A table test that calls SetUp() again for each row gets these end-of-test
// checks for the row before, so that no row's fault goes unseen.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    int setUps_ = 0;
};

using Keys = std::vector<std::pair<std::string, std::string>>;

void SetSetting(const std::string& section, const std::string& key, const std::string& value);
// Section Process<slot>: CommandLine and any further keys.
void ConfigureSlot(int slot, const std::string& commandLine, const Keys& keys = {});

// "C:\bin\p<slot>.exe": a command line that tells its slot.
std::string Program(int slot);
// Slot configured with Program(slot), visible (the launch then makes the
// fewest calls), and any further keys.
void ConfigureProgram(int slot, const Keys& keys = {});
// "T<slot>" for each TerminateProcess and "C<slot>" for each CreateProcessA
// of a Program, in the order of the lines given.
Lines StopsAndStarts(const Lines& calls);

// The lines of text, each ended by CR LF; a failure names what when the
// last line has no end.
Lines CrLfLines(const std::string& text, const char* what);

// The messages of the log at LogPath in order, each entry checked for its
// two-line shape.
Lines LogMessages();
// Each of the pieces is somewhere in text (a failure shows text).
void ExpectContains(const std::string& text, const Lines& pieces);
// The same of entries given as text.
Lines EntryMessages(const std::string& content);

// The call record without the INI lookups (of keys and of whole sections), the file attribute lookups, the
// log's appends and its mutex, wipes, the events' making and setting, the
// status file's writes and the like: the calls that act on processes,
// services and time.
Lines Actions();

// The call record's lines from the first one that starts with prefix on.
Lines CallsFrom(const std::string& prefix);

// Runs ProgramMain with the given arguments after the program's own name.
int RunProgram(const std::vector<std::string>& arguments);
// Waits in real time, at most 20 s, for what a thread of the core does; false
// when it did not come.
bool WaitUntil(const std::function<bool()>& done);

// The start of an executable file with the given subsystem field (3 a
// console program, 2 a windowed one): its MZ header pointing to the PE
// header at headerAt, whose optional header has the given magic and size.
std::string ExecutableHead(uint16_t subsystem, uint32_t headerAt = 0x80, uint16_t magic = 0x10B,
                           uint16_t optionalSize = 0xE0);

// A parameterised case's name made of its title's letters and digits.
template <typename Case>
std::string TitleName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.title; *c; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) name += *c;
    return name;
}

// A program launched with a bare os::CreateProcessA, no step of the core's
// around it: for the tests of the double's own models.
os::ProcessInformation LaunchPlainly(const std::string& commandLine, uint32_t creationFlags = 0);
