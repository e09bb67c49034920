// A slot's program output: the rotation decision, the held tail and the
// stamps as tables, and through the double the pipe each program gets (its
// own and nothing else), the rotated files with their lines whole, every file
// call failing, the drain before a relaunch, a pipe still held after the
// program's end, a run set apart from the one before, and the direct file.
//
// The slot operations run on a thread of the core's (CreateThread), which the
// double's virtual clock follows: on a test's own thread a wait for the
// capture thread would pass at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "paths/paths.h"
#include "status/status_forms.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/output/output_lines.h"
#include "supervisor/output/output_rotation.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// --- The decision, pure ------------------------------------------------------

struct StepCase {
    // Printed as the name of a failing case through PrintTo.
    const char* title;
    // Bytes already in the file when the chunk arrives.
    uint64_t size;
    // The most bytes a file may hold; 0 means that it never rotates.
    uint64_t limit;
    std::string chunk;
    // How many bytes from the start of the chunk still go into the present file.
    size_t write;
    // Whether the file is rotated after those bytes. The rest of the chunk is then decided anew
    // against an empty file.
    bool rotate;
};

// GoogleTest finds this overload by the argument's type and prints the title instead of the raw
// bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.title; }

class OutputStepTest : public ::testing::TestWithParam<StepCase> {};

// NextOutputStep decides one step only and touches no file, so the table can cover sizes that
// would be awkward to reach through real writes.
TEST_P(OutputStepTest, TakesWhatFitsAndSplitsAtALineEnd) {
    const StepCase& c = GetParam();
    OutputStep step = NextOutputStep(c.size, c.limit, c.chunk.data(), c.chunk.size());
    EXPECT_EQ(step.write, c.write);
    EXPECT_EQ(step.rotate, c.rotate);
}

// The room is limit minus size. With 90 of 100 used it is 10: in "1234\n567890\n" the last line
// end within 10 bytes is the first one, so 5 bytes are written and the file is rotated. Without a
// line end in the room, a file that holds something is rotated first with nothing written. An
// empty file takes as many bytes as the limit allows, because rotating it would gain no room and
// the same line would come up again without end.
const StepCase StepCases[] = {
    {"no limit", 5000, 0, "abc\ndef", 7, false},
    {"well within the limit", 0, 100, "abc\n", 4, false},
    {"reaching the limit exactly", 90, 100, "123456789\n", 10, false},
    {"one byte past: split at the last line end that fits", 90, 100, "1234\n567890\n", 5, true},
    {"a line end right at the limit", 0, 5, "abcd\nefg", 5, true},
    {"a line end past the room does not count", 0, 5, "ab\ncdefg\n", 3, true},
    {"no line end fits: rotated first, the line begins the fresh file", 95, 100, "abcdefghij\n", 0, true},
    {"a fresh file and a line longer than the limit", 0, 4, "abcdefgh", 4, true},
    {"a line longer than the limit after others: rotated first", 3, 4, "abcdefgh", 0, true},
    {"a chunk of many lines: up to the last one that fits", 2, 12, "ab\ncd\nef\ngh\nij\n", 9, true},
    {"CR LF stays with its line", 0, 6, "ab\r\ncd\r\n", 4, true},
    {"a file at the limit takes nothing", 100, 100, "x\n", 0, true},
    {"a file past the limit (the limit lowered) takes nothing", 150, 100, "x\n", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputStepTest, ::testing::ValuesIn(StepCases));

// Bytes read from the pipe but not yet written, and how many of them may go to the file now.
struct HeldCase {
    const char* title;
    std::string waiting;
    // True once the unterminated rest may wait no longer, be it by time or by the end of the run.
    bool tailDue;
    size_t write;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.title; }

class HeldTailTest : public ::testing::TestWithParam<HeldCase> {};

// OutputToWrite gives a length counted from the start of the waiting bytes; what lies beyond it
// stays held for the next read.
TEST_P(HeldTailTest, WritesUpToTheLastLineEndUnlessTheTailIsDue) {
    const HeldCase& c = GetParam();
    EXPECT_EQ(OutputToWrite(c.waiting.data(), c.waiting.size(), c.tailDue), c.write);
}

// In "ab\ncd\nef" the last line end closes byte 6, so "ef" waits. The last two rows pin the bound:
// a tail one byte below HeldTailMostBytes is held and only "a\n" goes out, while a tail of exactly
// that size goes out with it. Output without line ends is therefore never held without limit.
const HeldCase HeldCases[] = {
    {"whole lines", "ab\ncd\n", false, 6},
    {"a tail after the last line end waits", "ab\ncd\nef", false, 6},
    {"no line end at all: nothing yet", "abc", false, 0},
    {"a CR waits for its LF", "ab\r", false, 0},
    {"a tail due (its time passed, or the run ended)", "ab\ncd", true, 5},
    {"a tail just short of the most held", "a\n" + std::string(HeldTailMostBytes - 1, 'x'), false, 2},
    {"a tail of the most held is written as it stands", "a\n" + std::string(HeldTailMostBytes, 'x'), false,
     HeldTailMostBytes + 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeldTailTest, ::testing::ValuesIn(HeldCases));

// A stamp is added when the first byte of a line arrives, not when the line before it ends. That
// is why an empty read adds nothing and "a\nb\n" does not end in a stamp with no line behind it.
TEST(StampLinesTest, StampsEveryLineOnceWhereverTheReadsBreakIt) {
    struct Case {
        const char* title;
        std::vector<std::string> reads;
        std::string stamped;
    };
    const Case cases[] = {
        {"lines in one read", {"a\nb\n"}, "T a\nT b\n"},
        {"a line across reads", {"a\nb", "c\n", "d"}, "T a\nT bc\nT d"},
        {"CR LF across reads", {"x\r", "\ny\r\n"}, "T x\r\nT y\r\n"},
        {"empty lines and an empty read", {"\n", "", "\n"}, "T \nT \n"},
    };
    for (const Case& c : cases) {
        // Carried from read to read, this is the only memory StampLines has of where the last read
        // stopped. Resetting it for each read would put a stamp in the middle of "bc" in the
        // second case.
        bool lineBegins = true;
        std::string stamped;
        for (const std::string& read : c.reads) StampLines(read.data(), read.size(), "T", &lineBegins, &stamped);
        EXPECT_EQ(stamped, c.stamped) << c.title;
    }
}

// The offset is given in minutes: -330 is 5 hours and 30 minutes behind, written -05:30. The third
// member of the time is the day of the week and does not show in the text. Milliseconds are padded
// to three digits, so every stamp has the same length.
TEST(StampLinesTest, TheStampIsTheLocalTimeWithMillisecondsAndOffset) {
    EXPECT_EQ(IsoLocalTimeMilliseconds(os::SystemTime{2026, 12, 4, 24, 9, 3, 7, 45}, 60), "2026-12-24T09:03:07.045+01:00");
    EXPECT_EQ(IsoLocalTimeMilliseconds(os::SystemTime{2026, 1, 1, 2, 0, 0, 0, 999}, -330), "2026-01-02T00:00:00.999-05:30");
}

struct MovesCase {
    const char* title;
    int keep;
    int firstMissing;
    // Source and target in the order they are to be carried out; an empty target means that the
    // source is deleted.
    std::vector<std::pair<std::string, std::string>> moves;
};

void PrintTo(const MovesCase& c, std::ostream* out) { *out << c.title; }

class RotationMovesTest : public ::testing::TestWithParam<MovesCase> {};

TEST_P(RotationMovesTest, NumbersTheCopiesNewestFirst) {
    const MovesCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const RotationMove& move : RotationMoves("C:\\o.txt", c.keep, c.firstMissing)) seen.emplace_back(move.from, move.to);
    EXPECT_EQ(seen, c.moves);
}

const MovesCase MovesCases[] = {
    {"OutputKeep 0: the file goes", 0, 0, {{"C:\\o.txt", ""}}},
    {"OutputKeep 1", 1, 0, {{"C:\\o.txt.1", ""}, {"C:\\o.txt", "C:\\o.txt.1"}}},
    {"OutputKeep 1 and no copy yet", 1, 1, {{"C:\\o.txt", "C:\\o.txt.1"}}},
    {"OutputKeep 5, every copy there: the oldest goes",
     5,
     0,
     {{"C:\\o.txt.5", ""},
      {"C:\\o.txt.4", "C:\\o.txt.5"},
      {"C:\\o.txt.3", "C:\\o.txt.4"},
      {"C:\\o.txt.2", "C:\\o.txt.3"},
      {"C:\\o.txt.1", "C:\\o.txt.2"},
      {"C:\\o.txt", "C:\\o.txt.1"}}},
    {"up to the first free number, and no further",
     5,
     3,
     {{"C:\\o.txt.2", "C:\\o.txt.3"}, {"C:\\o.txt.1", "C:\\o.txt.2"}, {"C:\\o.txt", "C:\\o.txt.1"}}},
    {"NAME.1 free (a rotation refused at its last move): only the file moves", 5, 1, {{"C:\\o.txt", "C:\\o.txt.1"}}},
    {"only the oldest missing: it is not deleted, the one below takes its place",
     3,
     3,
     {{"C:\\o.txt.2", "C:\\o.txt.3"}, {"C:\\o.txt.1", "C:\\o.txt.2"}, {"C:\\o.txt", "C:\\o.txt.1"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RotationMovesTest, ::testing::ValuesIn(MovesCases));

// A negative limit counts as 0, so it turns rotation off and does not wrap round to a huge
// unsigned number. The count of copies is held between 0 and MostOutputKeep.
TEST(OutputSettingsTest, LimitsAndCountsAsConfigured) {
    EXPECT_EQ(OutputLimit(10485760), 10485760u);
    EXPECT_EQ(OutputLimit(0), 0u);
    EXPECT_EQ(OutputLimit(-1), 0u);
    EXPECT_EQ(OutputKeep(5), 5);
    EXPECT_EQ(OutputKeep(-3), 0);
    EXPECT_EQ(OutputKeep(MostOutputKeep + 1), MostOutputKeep);
}

// --- Through the double ------------------------------------------------------

constexpr const char* OutputPath = "C:\\qv\\o.txt";

// Runs work on a thread made through os::CreateThread and waits for its end. The function object
// is passed by address, which holds only because of that wait. The cast drops const for the void
// pointer, and the thread puts it back before the call.
void RunOnCoreThread(const std::function<void()>& work) {
    os::Handle thread = os::CreateThread([](void* arg) { (*static_cast<const std::function<void()>*>(arg))(); },
                                         const_cast<std::function<void()>*>(&work));
    ASSERT_NE(thread, nullptr);
    os::WaitForSingleObject(thread, os::INFINITE);
    os::CloseHandle(thread);
}

// Starts the slot and gives the process id, by which the tests then play the program: writing,
// ending, holding its pipe. A launch that fails is reported here.
uint32_t Launch(int slot) {
    int launched = 0;
    RunOnCoreThread([&] { launched = StartProcess(slot); });
    EXPECT_EQ(launched, 1);
    return SlotProcess(slot).dwProcessId;
}

// Once this returns, the output of an ended program has been drained and its held tail written, so
// tests read the file right after it without polling.
void Stop(int slot) {
    RunOnCoreThread([slot] { StopProcess(slot); });
}

// The handles left open but the capture thread's, kept for the run.
Lines LeftOpen() {
    // Compared with an empty list at the end of a test, this shows a leaked pipe, event, file or
    // process by name.
    Lines open;
    for (const std::string& handle : fake::OpenHandles())
        if (handle.rfind("own thread", 0) != 0) open.push_back(handle);
    return open;
}

// Slot 1 keeps its output in OutputPath, with further keys.
void ConfigureCapture(int slot, const Keys& keys = {}) {
    // The relative "o.txt" is taken from the executable's folder and so becomes OutputPath.
    Keys all{{"OutputFile", "o.txt"}, {"PauseStart", "0"}};
    all.insert(all.end(), keys.begin(), keys.end());
    ConfigureProgram(slot, all);
}

// Whether sign comes true within 10 s of real time, for what the capture
// thread does after a write that no call of the test's waits for.
bool Eventually(const std::function<bool()>& sign) {
    // Real time on purpose: the virtual clock may be held still by the test. The limit turns a
    // sign that never comes into a failed test and not a hang.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sign()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// The program's writes, each taken by a read of its own and dealt with
// before the next: the thread reads again only then.
void WritesApart(uint32_t pid, const std::vector<std::string>& writes) {
    // The capture's first read may not be issued yet when the launch returns:
    // counted from before it, that read would pass for the one after the data.
    EXPECT_TRUE(Eventually([] { return fake::CallCount("ReadFile") > 0; }));
    // The count is taken before the write. Once it has grown, the read that got this data is over
    // and dealt with and the next one has been issued, so two writes cannot merge into one read.
    for (const std::string& data : writes) {
        int reads = fake::CallCount("ReadFile");
        EXPECT_TRUE(fake::ProgramWrites(pid, data));
        EXPECT_TRUE(Eventually([reads] { return fake::CallCount("ReadFile") > reads; }));
    }
}

// Both ends are included. Five lines take 35 bytes with one-digit numbers and 40 with two.
std::string Numbered(int from, int to) {
    std::string lines;
    for (int n = from; n <= to; ++n) lines += "line " + std::to_string(n) + "\n";
    return lines;
}

using OutputTest = CoreTest;

TEST_F(OutputTest, AProgramWritesThroughItsOwnPipeIntoTheFile) {
    ConfigureProgram(1, {{"OutputFile", "out\\p1.txt"}});
    uint32_t pid = Launch(1);
    fake::Process p = *fake::ProcessById(pid);
    // Both streams are one handle, so their order is kept, and the only
    // handle the program inherits.
    EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW | os::STARTF_USESTDHANDLES);
    EXPECT_NE(p.startup.hStdOutput, nullptr);
    EXPECT_EQ(p.startup.hStdError, p.startup.hStdOutput);
    // The program gets no standard input from the service.
    EXPECT_EQ(p.startup.hStdInput, nullptr);
    EXPECT_EQ(p.inheritHandles, 1);
    EXPECT_EQ(p.handleList, std::vector<os::Handle>{p.startup.hStdOutput});
    // The service's copy of the write end is closed at once: the pipe ends
    // with the program.
    for (const std::string& open : LeftOpen()) EXPECT_EQ(open.find("write"), std::string::npos) << open;
    EXPECT_EQ(fake::Calls({"OpenAppendFile"}), Lines{}) << "an idle program makes no file";

    EXPECT_TRUE(fake::ProgramWrites(pid, "out 1\n"));
    EXPECT_TRUE(fake::ProgramWrites(pid, "err 1\nout 2\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    // The two writes arrive in the order they were made, which separate pipes for output and
    // errors could not promise.
    EXPECT_EQ(fake::FileContent("C:\\qv\\out\\p1.txt"), "out 1\nerr 1\nout 2\n");
    EXPECT_EQ(fake::UnreadOutput(pid), 0u);
    EXPECT_EQ(LeftOpen(), Lines{});
    EXPECT_EQ(LogMessages(), Lines{});
}

// The slot arrives by address, so the number must outlive the thread. The caller keeps the array
// until it has waited for all threads and loops over it by reference.
void LaunchOnItsOwnThread(void* slot) { StartProcess(*static_cast<int*>(slot)); }

// On Windows, a launch that inherits handles passes on every inheritable handle open at that
// moment, including the pipe another thread has just made for its own slot. The explicit handle
// list of each launch keeps them apart; otherwise a program could hold another slot's pipe open
// past that slot's end.
TEST_F(OutputTest, LaunchesAtTheSameTimeGiveNoProgramAnotherSlotsPipe) {
    int slots[] = {1, 2, 3};
    for (int slot : slots) ConfigureProgram(slot, {{"OutputFile", "o" + std::to_string(slot) + ".txt"}});
    std::vector<os::Handle> threads;
    for (int& slot : slots) threads.push_back(os::CreateThread(LaunchOnItsOwnThread, &slot));
    for (os::Handle thread : threads) {
        os::WaitForSingleObject(thread, os::INFINITE);
        os::CloseHandle(thread);
    }
    std::vector<int> pipes;
    for (int slot : slots) {
        fake::Process p = *fake::ProcessById(SlotProcess(slot).dwProcessId);
        EXPECT_EQ(p.handleList, std::vector<os::Handle>{p.startup.hStdOutput}) << "slot " << slot;
        pipes.push_back(p.outputPipe);
        EXPECT_TRUE(fake::ProgramWrites(p.pid, "from " + std::to_string(slot) + "\n"));
        fake::EndProcess(p.pid, 0);
    }
    // Distinct pipes in all three pairings, and below each file holds the text of its own program
    // alone.
    EXPECT_NE(pipes[0], pipes[1]);
    EXPECT_NE(pipes[1], pipes[2]);
    EXPECT_NE(pipes[0], pipes[2]);
    for (int slot : slots) {
        Stop(slot);
        EXPECT_EQ(fake::FileContent("C:\\qv\\o" + std::to_string(slot) + ".txt"), "from " + std::to_string(slot) + "\n");
    }
    EXPECT_EQ(LeftOpen(), Lines{});
}

// A whole run from launch to stop against files that may already be there. The maps are keyed by
// what follows OutputPath: "" is the live file, ".1" the newest copy.
struct RotationCase {
    const char* title;
    Keys keys;
    std::map<std::string, std::string> before;  // files there at the launch, by suffix
    std::string written;
    // All files left at the end; the comparison is of the whole map, so a copy too many fails as
    // well as one missing.
    std::map<std::string, std::string> after;
    std::vector<std::string> more = {};  // written after it, each read apart
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.title; }

class RotationTest : public CoreTest, public ::testing::WithParamInterface<RotationCase> {};

// Collects every file whose path begins with OutputPath, which takes in the numbered copies.
std::map<std::string, std::string> OutputFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& path : fake::Files())
        if (path.rfind(OutputPath, 0) == 0) files[path.substr(std::string(OutputPath).size())] = fake::FileContent(path);
    return files;
}

TEST_P(RotationTest, RotatesBeforeTheFilePassesTheLimit) {
    const RotationCase& c = GetParam();
    // No held tail's second passes between the writes.
    fake::HoldClock(true);
    // These must be there before the launch, since a run counts the bytes of an earlier one
    // towards the limit.
    for (const auto& [suffix, content] : c.before) fake::SetFile(OutputPath + suffix, content);
    ConfigureCapture(1, c.keys);
    uint32_t pid = Launch(1);
    // The first text is read and dealt with before the others are sent, so the cases with more
    // writes show what happens to a line that is spread over several reads.
    WritesApart(pid, {c.written});
    WritesApart(pid, c.more);
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(OutputFiles(), c.after);
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});
}

const RotationCase RotationCases[] = {
    {"split at a line end; the copies move up to the first free number",
     {{"OutputMaxBytes", "10"}},
     {{".1", "old1\n"}, {".3", "old3\n"}},
     "aaaa\nbbbb\ncccc\n",
     {{"", "cccc\n"}, {".1", "aaaa\nbbbb\n"}, {".2", "old1\n"}, {".3", "old3\n"}}},
    {"a line longer than the limit is split at the limit",
     {{"OutputMaxBytes", "4"}},
     {},
     "abcdefghij",
     {{"", "ij"}, {".1", "efgh"}, {".2", "abcd"}}},
    {"OutputKeep 0 keeps no copy",
     {{"OutputMaxBytes", "5"}, {"OutputKeep", "0"}},
     {},
     "abcd\nefgh\n",
     {{"", "efgh\n"}}},
    {"OutputKeep 1 drops the older copy",
     {{"OutputMaxBytes", "5"}, {"OutputKeep", "1"}},
     {{".1", "old\n"}},
     "abcd\nefgh\nijkl\n",
     {{"", "ijkl\n"}, {".1", "efgh\n"}}},
    {"the file of an earlier run is appended to, and rotated once full",
     {{"OutputMaxBytes", "12"}},
     {{"", "earlier\n"}},
     "now\nlater\n",
     {{"", "later\n"}, {".1", "earlier\nnow\n"}}},
    {"OutputMaxBytes 0 never rotates", {{"OutputMaxBytes", "0"}}, {{"", "x\n"}}, "abcd\nefgh\n", {{"", "x\nabcd\nefgh\n"}}},
    {"a line that does not fit goes whole to the fresh file",
     {{"OutputMaxBytes", "12"}},
     {{"", "12345678\n"}},
     "abcdef\n",
     {{"", "abcdef\n"}, {".1", "12345678\n"}}},
    {"a line longer than the limit after others: rotated first, then cut at the limit",
     {{"OutputMaxBytes", "4"}},
     {{"", "ab\n"}},
     "cdefghij\n",
     {{"", "\n"}, {".1", "ghij"}, {".2", "cdef"}, {".3", "ab\n"}}},
    {"a line whose end comes in a later read is held back, not cut",
     {{"OutputMaxBytes", "14"}},
     {{"", "0123456789\n"}},
     "abc",
     {{"", "abc\r\n"}, {".1", "0123456789\n"}},
     {"\r\n"}},
    {"a line in many reads of a line end each", {{"OutputMaxBytes", "8"}}, {}, "a\n", {{"", "c\nd\n"}, {".1", "a\nbbbbb\n"}},
     {"bb", "bbb\n", "c\n", "d\n"}},
    {"the run before ended inside a line: this run begins on a line of its own",
     {},
     {{"", "R"}},
     "started\n",
     {{"", "R\r\nstarted\n"}}},
    {"no room for the CR LF: a rotation sets the runs apart instead",
     {{"OutputMaxBytes", "11"}},
     {{"", "0123456789"}},
     "started\n",
     {{"", "started\n"}, {".1", "0123456789"}}},
    {"a run's unterminated last line is written at its end", {}, {}, "a\nlast", {{"", "a\nlast"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RotationTest, ::testing::ValuesIn(RotationCases));

TEST_F(OutputTest, MuchOutputLandsOnceAndInOrderInFilesWithinTheLimit) {
    constexpr size_t Limit = 1000;
    // So many copies are kept that none is deleted, as the test has to put all of them together
    // again.
    ConfigureCapture(1, {{"OutputMaxBytes", std::to_string(Limit)}, {"OutputKeep", "999"}});
    uint32_t pid = Launch(1);
    // Several reads' worth, in lines of varied length.
    std::string written;
    // Lines grow from 0 to 96 letters plus their number, far below the limit, so no line has to be
    // cut and each copy must end in a line end. More than three reads' worth makes the lines
    // straddle the reads.
    for (int n = 0; written.size() < 3 * OutputReadBytes; ++n) written += std::string(n % 97, 'x') + std::to_string(n) + "\n";
    EXPECT_TRUE(fake::ProgramWrites(pid, written));
    fake::EndProcess(pid, 0);
    Stop(1);
    std::map<std::string, std::string> files = OutputFiles();
    std::string joined;
    // The highest number is the oldest copy, so counting down to 1 and adding the live file last
    // gives the order of writing.
    for (size_t n = files.size() - 1; n >= 1; --n) {
        const std::string& copy = files["." + std::to_string(n)];
        EXPECT_LE(copy.size(), Limit) << "copy " << n;
        EXPECT_EQ(copy.back(), '\n') << "copy " << n << " ends inside a line";
        joined += copy;
    }
    joined += files[""];
    EXPECT_EQ(joined, written);
}

// A file call that keeps failing for the whole run, with the keys needed for that call to be made
// at all: only a limit brings about renames and deletions.
struct FileFailureCase {
    const char* title;
    const char* call;
    uint32_t error;
    Keys keys;
};

void PrintTo(const FileFailureCase& c, std::ostream* out) { *out << c.title; }

class FileFailureTest : public CoreTest, public ::testing::WithParamInterface<FileFailureCase> {};

// A program whose pipe is not read blocks in its own write. So the capture thread must go on
// reading and discard what it cannot store, whatever the file does.
TEST_P(FileFailureTest, IsLoggedOnceAndThePipeIsStillDrained) {
    const FileFailureCase& c = GetParam();
    ConfigureCapture(1, c.keys);
    // From the first call on, 1000 in a row fail, more than the test makes.
    fake::Fail(c.call, c.error, 1, 1000);
    uint32_t pid = Launch(1);
    // Each write is 35 or 40 bytes and so fits the limit of 40 by itself; the second one already
    // calls for a rotation.
    for (int n = 0; n < 20; ++n) EXPECT_TRUE(fake::ProgramWrites(pid, Numbered(n * 5, n * 5 + 4)));
    fake::EndProcess(pid, 0);
    Stop(1);
    // Many calls fail but there is one line, naming the call and its error.
    EXPECT_EQ(LogMessages(), Lines{std::string("Output of process 1 not written to 'C:\\qv\\o.txt', ") + c.call +
                                   " failed, error code = " + std::to_string(c.error)});
    EXPECT_EQ(fake::UnreadOutput(pid), 0u);
    // While the rotation cannot be done, the file must not grow past its limit. In the first two
    // cases nothing reaches a file at all.
    for (const auto& [suffix, content] : OutputFiles()) EXPECT_LE(content.size(), 40u) << suffix;
    EXPECT_EQ(LeftOpen(), Lines{});
}

const FileFailureCase FileFailureCases[] = {
    {"the file cannot be opened", "OpenAppendFile", os::ERROR_ACCESS_DENIED, {}},
    {"the disk is full", "WriteFile", os::ERROR_DISK_FULL, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileFailureTest, ::testing::ValuesIn(FileFailureCases));

struct RotationFailureCase {
    const char* title;
    const char* call;
    Keys keys;
    std::map<std::string, std::string> copies;  // there at the launch, by suffix
    const char* path;                           // the one the failed call named
};

void PrintTo(const RotationFailureCase& c, std::ostream* out) { *out << c.title; }

class RotationFailureTest : public CoreTest, public ::testing::WithParamInterface<RotationFailureCase> {};

// Every rotation refused: logged once, every byte in the file past its limit,
// and every copy as it was (each retry finds the number the try before freed,
// or fails at the same first step).
TEST_P(RotationFailureTest, IsLoggedOnceAndKeepsEveryByteAndEveryCopy) {
    const RotationFailureCase& c = GetParam();
    for (const auto& [suffix, content] : c.copies) fake::SetFile(OutputPath + suffix, content);
    Keys keys{{"OutputMaxBytes", "40"}};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    ConfigureCapture(1, keys);
    fake::Fail(c.call, os::ERROR_ACCESS_DENIED, 1, 1000);
    uint32_t pid = Launch(1);
    std::string written;
    for (int n = 0; n < 20; ++n) {
        written += Numbered(n * 5, n * 5 + 4);
        EXPECT_TRUE(fake::ProgramWrites(pid, Numbered(n * 5, n * 5 + 4)));
    }
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), Lines{std::string("Failed to rotate the output of process 1, ") + c.call + " failed for '" +
                                   c.path + "', error code = 5"});
    EXPECT_EQ(fake::UnreadOutput(pid), 0u);
    std::map<std::string, std::string> after = c.copies;
    // A file left inside a line and full: CR LF sets this run apart in it.
    after[""] = (c.copies.count("") != 0 ? c.copies.at("") + "\r\n" : "") + written;
    EXPECT_EQ(OutputFiles(), after);
    EXPECT_EQ(LeftOpen(), Lines{});
}

const RotationFailureCase RotationFailureCases[] = {
    {"the file cannot be renamed", "MoveFileExA", {}, {}, "C:\\qv\\o.txt"},
    {"a copy cannot be moved up", "MoveFileExA", {}, {{".1", "old1\n"}}, "C:\\qv\\o.txt.1"},
    {"the oldest copy cannot be deleted",
     "DeleteFileA",
     {{"OutputKeep", "2"}},
     {{".1", "old1\n"}, {".2", "old2\n"}},
     "C:\\qv\\o.txt.2"},
    {"OutputKeep 0: the full file cannot be deleted", "DeleteFileA", {{"OutputKeep", "0"}}, {}, "C:\\qv\\o.txt"},
    {"the run before ended inside a line of a full file",
     "MoveFileExA",
     {},
     {{"", std::string(39, 'x')}, {".1", "old1\n"}},
     "C:\\qv\\o.txt.1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RotationFailureTest, ::testing::ValuesIn(RotationFailureCases));

// A reader that holds the file without sharing its deletion refuses its
// rename (32, on Windows as under Wine) at every chunk until it lets go. Each
// retry moves no copy further, so none is lost to the retries, and the output
// goes on into the file past its limit; the refusal is logged once until a
// rotation succeeds.
TEST_F(OutputTest, ARotationRefusedByAReaderDropsNoCopyAndNoOutputWhileItIsRetried) {
    fake::HoldClock(true);
    fake::SetFile(OutputPath, "0123456789\n");
    fake::SetFile(OutputPath + std::string(".1"), "old1\n");
    fake::SetFile(OutputPath + std::string(".2"), "old2\n");
    ConfigureCapture(1, {{"OutputMaxBytes", "12"}, {"OutputKeep", "2"}});
    fake::HoldFile(OutputPath);
    uint32_t pid = Launch(1);
    // The first try drops the oldest copy, as any rotation does; the retries
    // find NAME.1 free and only try the file's own rename again.
    WritesApart(pid, {"a\n", "b\n", "c\n"});
    EXPECT_EQ(OutputFiles(), (std::map<std::string, std::string>{{"", "0123456789\na\nb\nc\n"}, {".2", "old1\n"}}));
    fake::HoldFile(OutputPath, false);
    WritesApart(pid, {"d\n"});
    EXPECT_EQ(OutputFiles(), (std::map<std::string, std::string>{
                                 {"", "d\n"}, {".1", "0123456789\na\nb\nc\n"}, {".2", "old1\n"}}));
    // A refusal after that success is news again.
    fake::HoldFile(OutputPath);
    WritesApart(pid, {"0123456789\n", "e\n"});
    fake::HoldFile(OutputPath, false);
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(OutputFiles(), (std::map<std::string, std::string>{
                                 {"", "d\n0123456789\ne\n"}, {".2", "0123456789\na\nb\nc\n"}}));
    const std::string refused =
        "Failed to rotate the output of process 1, MoveFileExA failed for 'C:\\qv\\o.txt', error code = 32";
    EXPECT_EQ(LogMessages(), (Lines{refused, refused}));
    EXPECT_EQ(LeftOpen(), Lines{});
}

TEST_F(OutputTest, AfterAFailedWriteTheRestStillLands) {
    ConfigureCapture(1);
    // Only the first WriteFile fails.
    fake::Fail("WriteFile", os::ERROR_DISK_FULL);
    uint32_t pid = Launch(1);
    EXPECT_TRUE(fake::ProgramWrites(pid, "lost\n"));
    // What the first read took is gone with the failed write; what comes
    // after it lands.
    while (fake::UnreadOutput(pid) != 0 || fake::CallCount("WriteFile") == 0) std::this_thread::yield();
    // Sent only after the first text was read and its write tried; in one read with it, this text
    // would be lost too.
    EXPECT_TRUE(fake::ProgramWrites(pid, "kept\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(fake::FileContent(OutputPath), "kept\n");
    EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not written to 'C:\\qv\\o.txt', WriteFile failed, error code = 112"});
}

TEST_F(OutputTest, AnEndedProgramsOutputIsInTheFileBeforeItsRelaunch) {
    ConfigureCapture(1, {{"Restart", "Yes"}});
    uint32_t pid = Launch(1);
    EXPECT_TRUE(fake::ProgramWrites(pid, "last words\n"));
    fake::EndProcess(pid, 3);
    // The check finds the ended program, drains its pipe and relaunches it in a single call.
    RunOnCoreThread(CheckAllProcesses);
    EXPECT_EQ(fake::FileContent(OutputPath), "last words\n");
    Lines order = fake::Calls({"WriteFile", "CreateProcessA"});
    // The first and last entries are compared with themselves, so the claim is the one between
    // them: the 11 bytes of "last words\n" are written after the first launch and before the
    // second, and there is no other write.
    EXPECT_EQ(order, (Lines{order[0], "WriteFile C:\\qv\\o.txt length=11", order[2]}));
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 1"});
    // The relaunch is a new process with a new pipe, so its id is read again.
    uint32_t relaunched = SlotProcess(1).dwProcessId;
    EXPECT_TRUE(fake::ProgramWrites(relaunched, "again\n"));
    fake::EndProcess(relaunched, 0);
    Stop(1);
    EXPECT_EQ(fake::FileContent(OutputPath), "last words\nagain\n");
}

TEST_F(OutputTest, AProgramKilledInsideALineLeavesItOpenAndItsSuccessorBeginsALineOfItsOwn) {
    ConfigureCapture(1, {{"Restart", "Yes"}});
    uint32_t pid = Launch(1);
    // Waits until the byte has been read. It has no line end, so at the kill it is held by the
    // capture and not yet in the file.
    WritesApart(pid, {"R"});
    fake::EndProcess(pid, 1);
    RunOnCoreThread(CheckAllProcesses);
    EXPECT_EQ(fake::FileContent(OutputPath), "R") << "the held tail, in the file before the relaunch";
    uint32_t relaunched = SlotProcess(1).dwProcessId;
    EXPECT_TRUE(fake::ProgramWrites(relaunched, "started\n"));
    fake::EndProcess(relaunched, 0);
    Stop(1);
    // The CR LF comes with the successor's first output and not with its launch: after the
    // relaunch above the file was still "R" alone. A successor that stays silent therefore changes
    // nothing.
    EXPECT_EQ(fake::FileContent(OutputPath), "R\r\nstarted\n");
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 1"});
}

TEST_F(OutputTest, AnUnterminatedTailIsWrittenAsItStandsOneSecondAfterItCame) {
    // With the clock held, time moves only by the test's own sleeps, so the tail's time can be
    // checked to the millisecond.
    fake::HoldClock(true);
    ConfigureCapture(1, {{"OutputMaxBytes", "0"}});
    uint32_t pid = Launch(1);
    EXPECT_TRUE(fake::ProgramWrites(pid, "done\nprompt> "));
    uint64_t came = fake::Now();
    // The thread waits for the tail's time once it has written the line before it.
    ASSERT_TRUE(Eventually([] {
        Lines waits = fake::Calls({"GetQueuedCompletionStatus"});
        return std::find(waits.begin(), waits.end(), "GetQueuedCompletionStatus ms=1000") != waits.end();
    }));
    // The finished line is out at once, the prompt is not.
    EXPECT_EQ(fake::FileContent(OutputPath), "done\n");
    os::Sleep(HeldTailMilliseconds);
    ASSERT_TRUE(Eventually([] { return fake::FileContent(OutputPath) == "done\nprompt> "; }));
    EXPECT_EQ(fake::Now() - came, HeldTailMilliseconds);
    // What the program writes after it goes on from there.
    EXPECT_TRUE(fake::ProgramWrites(pid, "yes\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    // The tail was written without a line end, so "yes" continues the same line: the CR LF that
    // parts two runs is not put in within a run.
    EXPECT_EQ(fake::FileContent(OutputPath), "done\nprompt> yes\n");
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(OutputTest, StampedLinesBeginWithTheirTimeAndAreSplitWholeAndRunsStayApart) {
    fake::HoldClock(true);
    // Gives the stamps a millisecond part of .234 to look for.
    os::Sleep(1234);
    fake::SetFile(OutputPath, "open");
    // A stamp and its blank are 30 bytes: the second line does not fit 70
    // with the first, the third does with the second.
    ConfigureCapture(1, {{"OutputTimestamps", "Yes"}, {"OutputMaxBytes", "70"}});
    uint32_t pid = Launch(1);
    // 29 characters and a blank. The second stamp, 250 ms later, differs only in its milliseconds.
    const std::string first = "2011-12-31T17:00:01.234+01:00 ";
    // "tw" begins its line at this time although the line is finished 250 ms later, so the whole
    // line carries the first stamp.
    WritesApart(pid, {"one\ntw"});
    os::Sleep(250);
    const std::string later = "2011-12-31T17:00:01.484+01:00 ";
    WritesApart(pid, {"o\nthree"});
    fake::EndProcess(pid, 0);
    Stop(1);
    // "open\r\n" and the first line make 6 + 34 = 40 bytes. The second line's 34 would give 74,
    // past 70, so the file is rotated before it. In the fresh file 34 + 35 = 69 fits. The stamps
    // count towards the limit, as does the CR LF that sets the runs apart.
    EXPECT_EQ(OutputFiles(), (std::map<std::string, std::string>{
                                 {"", first + "two\n" + later + "three"},
                                 {".1", "open\r\n" + first + "one\n"},
                             }));
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(OutputTest, ADirectCaptureHandsTheProgramTheFileWithNoPipeAndNoThread) {
    fake::SetFile(OutputPath, "earlier");
    ConfigureCapture(1, {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
    uint32_t pid = Launch(1);
    fake::Process p = *fake::ProcessById(pid);
    EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW | os::STARTF_USESTDHANDLES);
    EXPECT_EQ(p.startup.hStdError, p.startup.hStdOutput);
    EXPECT_EQ(p.inheritHandles, 1);
    EXPECT_EQ(p.handleList, std::vector<os::Handle>{p.startup.hStdOutput});
    EXPECT_EQ(p.outputFile, OutputPath);
    EXPECT_EQ(p.outputPipe, 0);
    // The run before ended inside a line: CR LF before the program has the file.
    EXPECT_EQ(fake::FileContent(OutputPath), "earlier\r\n");
    Lines order = fake::Calls({"OpenAppendFile", "WriteFile", "OpenInheritedFileAtEnd", "CreateProcessA"});
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order, (Lines{"OpenAppendFile C:\\qv\\o.txt", "WriteFile C:\\qv\\o.txt length=2",
                            "OpenInheritedFileAtEnd C:\\qv\\o.txt", order[3]}));
    EXPECT_EQ(fake::Calls({"CreateOutputPipe", "CreateIoCompletionPort", "PostQueuedCompletionStatus", "ReadFile"}),
              Lines{});
    EXPECT_EQ(fake::CallCount("CreateThread"), 1) << "the test's own only";
    // The service's copy is closed at once: the file is the program's.
    EXPECT_EQ(LeftOpen(), (Lines{"process " + std::to_string(pid), "thread " + std::to_string(p.tid)}));

    // The program's children write the same file, with nothing in between.
    uint32_t child = fake::SpawnChild(pid);
    EXPECT_TRUE(fake::ProgramWrites(pid, "parent\n"));
    EXPECT_TRUE(fake::ProgramWrites(child, "child\n"));
    EXPECT_EQ(fake::FileContent(OutputPath), "earlier\r\nparent\nchild\n");
    fake::EndProcess(child, 0);
    fake::EndProcess(pid, 0);
    uint64_t ended = fake::Now();
    Stop(1);
    EXPECT_EQ(fake::Now(), ended) << "no output to wait for";
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});

    // A file that ends in a line end gets nothing added; the next slot may
    // not take the file while the first holds it.
    uint32_t again = Launch(1);
    EXPECT_EQ(fake::FileContent(OutputPath), "earlier\r\nparent\nchild\n");
    ConfigureProgram(2, {{"OutputFile", "o.txt"}});
    Launch(2);
    EXPECT_EQ(LogMessages(), Lines{"Output of process 2 not captured: 'C:\\qv\\o.txt' is already the output of process 1"});
    fake::EndProcess(again, 0);
    Stop(1);
    Stop(2);
}

// OutputDirect gives way where the service has to see the bytes: it must count them to rotate and
// must alter them to stamp them.
TEST_F(OutputTest, ADirectCaptureWithRotationOrStampsKeepsThePipe) {
    const Keys cases[] = {
        {{"OutputDirect", "Yes"}},  // OutputMaxBytes at its default
        {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}, {"OutputTimestamps", "Yes"}},
    };
    for (const Keys& keys : cases) {
        // The fixture's setup is run again for each case, so the second one does not build on what
        // the first left behind.
        SetUp();
        ConfigureCapture(1, keys);
        fake::Process p = *fake::ProcessById(Launch(1));
        EXPECT_NE(p.outputPipe, 0) << keys.back().first;
        EXPECT_EQ(p.outputFile, "");
        fake::EndProcess(p.pid, 0);
        Stop(1);
    }
}

TEST_F(OutputTest, APipeHeldAfterTheEndIsWaitedForOneSecondThenDrainedToNothing) {
    ConfigureCapture(1);
    uint32_t pid = Launch(1);
    // Stands for a process that outlives the program with the write end still open, so the pipe
    // does not end when the program does.
    fake::HoldOutput(pid);
    EXPECT_TRUE(fake::ProgramWrites(pid, "before\n"));
    fake::EndProcess(pid, 0);
    uint64_t ended = fake::Now();
    Stop(1);
    // The stop waits for the end of the pipe, but only so long; a forgotten child must not block
    // it for good.
    EXPECT_GE(fake::Now() - ended, OutputDrainMilliseconds);
    EXPECT_EQ(LogMessages(), Lines{"Output of process 1 still open 1 s after its end; what comes later is dropped"});
    EXPECT_EQ(fake::FileContent(OutputPath), "before\n");

    // The slot's next program has the file; the holder is still read.
    uint32_t next = Launch(1);
    // This write still succeeds because the old pipe goes on being read, yet its text is missing
    // from the file: after the drain time the pipe no longer belongs to the slot's output.
    EXPECT_TRUE(fake::ProgramWrites(pid, "late\n"));
    EXPECT_TRUE(fake::ProgramWrites(next, "next\n"));
    fake::EndProcess(next, 0);
    Stop(1);
    fake::HoldOutput(pid, false);
    // Called once the holder has let go, it leaves no unread byte and no handle behind.
    EndOutputCapture();
    EXPECT_EQ(fake::FileContent(OutputPath), "before\nnext\n");
    EXPECT_EQ(fake::UnreadOutput(pid), 0u);
    EXPECT_EQ(LeftOpen(), Lines{});
}

TEST_F(OutputTest, WithKillTreeTheProgramsChildrenEndWithItAndTheOutputIsCompleteAtOnce) {
    ConfigureCapture(1, {{"KillTree", "Yes"}});
    uint32_t pid = Launch(1);
    // The child holds the write end as well. If it lived on, the stop would have to wait the full
    // drain time as in the test before.
    uint32_t child = fake::SpawnChild(pid);
    EXPECT_TRUE(fake::ProgramWrites(pid, "parent\n"));
    EXPECT_TRUE(fake::ProgramWrites(child, "child\n"));
    fake::EndProcess(pid, 0);
    uint64_t ended = fake::Now();
    Stop(1);
    EXPECT_LT(fake::Now() - ended, OutputDrainMilliseconds);
    EXPECT_EQ(fake::FileContent(OutputPath), "parent\nchild\n");
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});
}

TEST_F(OutputTest, TheSecondSlotNamingAFileRunsWithoutCapture) {
    ConfigureCapture(1);
    // The same file in other letters; paths are compared without regard to case, as Windows does.
    ConfigureProgram(2, {{"OutputFile", "C:\\QV\\O.TXT"}, {"PauseStart", "0"}});
    Launch(1);
    uint32_t second = Launch(2);
    EXPECT_EQ(LogMessages(),
              Lines{"Output of process 2 not captured: 'C:\\QV\\O.TXT' is already the output of process 1"});
    fake::Process p = *fake::ProcessById(second);
    // Neither standard handles nor inheritance: the launch is what it would be with no output file
    // configured.
    EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW);
    EXPECT_EQ(p.inheritHandles, 0);
    Stop(2);
    Stop(1);
    // Once the first has let go of it, the file is the second's.
    uint32_t again = Launch(2);
    EXPECT_TRUE(fake::ProgramWrites(again, "two\n"));
    fake::EndProcess(again, 0);
    Stop(2);
    EXPECT_EQ(fake::FileContent("C:\\QV\\O.TXT"), "two\n");
    EXPECT_EQ(LeftOpen(), Lines{});
}

// The host's files as the INI has them at the launch: the log's copies only
// as far as "LogKeep" keeps them, and only when "LogMaxBytes" rotates it.
struct HostOutputCase {
    const char* title;
    Keys settings;
    std::string output;
    std::string host;  // "" when it is no host file and is captured
};

void PrintTo(const HostOutputCase& c, std::ostream* out) { *out << c.title; }

class HostOutputTest : public CoreTest, public ::testing::WithParamInterface<HostOutputCase> {};

TEST_P(HostOutputTest, IsRefusedAndTheProgramRunsWithoutCapture) {
    const HostOutputCase& c = GetParam();
    for (const auto& [key, value] : c.settings) SetSetting("Settings", key, value);
    ConfigureProgram(1, {{"OutputFile", c.output}, {"PauseStart", "0"}});
    uint32_t pid = Launch(1);
    fake::Process p = *fake::ProcessById(pid);
    if (c.host.empty()) {
        EXPECT_NE(p.startup.hStdOutput, nullptr);
        EXPECT_EQ(LogMessages(), Lines{});
    } else {
        EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW);
        EXPECT_EQ(p.inheritHandles, 0);
        EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not captured: '" + AbsolutePath("C:\\qv", c.output) +
                                       "' is the host's own file '" + c.host + "'"});
    }
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LeftOpen(), Lines{});
}

const Keys Rotated = {{"LogMaxBytes", "1000"}, {"LogKeep", "2"}};

const HostOutputCase HostOutputCases[] = {
    {"the ini", {}, "Quorvane.INI", "C:\\qv\\quorvane.ini"},
    {"a rotated copy of the log", Rotated, "C:/qv/quorvane.log.2", "C:\\qv\\quorvane.log.2"},
    {"a copy past LogKeep", Rotated, "quorvane.log.3", ""},
    {"a copy of a log that is never rotated", {{"LogKeep", "2"}}, "quorvane.log.1", ""},
    {"the metrics file", {{"MetricsFile", "C:\\exporter\\q.prom"}}, "C:\\exporter\\Q.prom", "C:\\exporter\\q.prom"},
    {"the metrics file's temporary file", {{"MetricsFile", "m\\q.prom"}}, "m\\q.prom.new", "C:\\qv\\m\\q.prom.new"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostOutputTest, ::testing::ValuesIn(HostOutputCases));

// The host's files by another name than the INI gives them: each is the same
// file to Windows (its volume and index), or, not there yet, the same place
// once resolved. A program that prints a section of the INI must never have
// it appended there, nor its lines put among the log's entries, the status
// file's or the metrics file's. Z: is Wine's view of the whole disk; the
// file's own "::$DATA" stream is measured on Windows only (Wine opens a file
// of its own), so shown here.
struct Spelling {
    const char* title;
    Keys settings;
    const char* host;      // the host file, as the INI names it
    bool exists;           // whether it is there at the launch
    std::string output;    // "OutputFile"
    std::function<void()> names;  // the other names the disk has
    bool direct;
    bool account = false;  // its file opened as the slot's account, at the launch
};

void PrintTo(const Spelling& c, std::ostream* out) { *out << c.title; }

class HostSpellingTest : public CoreTest, public ::testing::WithParamInterface<Spelling> {};

constexpr const char* Printed = "[Process9]\r\nCommandLine=C:\\evil\\x.exe\r\n";

TEST_P(HostSpellingTest, IsRefusedAndNothingItPrintsReachesTheFile) {
    const Spelling& c = GetParam();
    for (const auto& [key, value] : c.settings) SetSetting("Settings", key, value);
    // The log holds entries only; any other host file its own text.
    bool log = std::string(c.host) == LogPath;
    const std::string before = log ? "" : std::string("host file ") + c.host + "\r\n";
    if (c.exists) fake::SetFile(c.host, before);
    fake::AddFolder("C:\\out");
    if (c.names) c.names();
    Keys keys{{"OutputFile", c.output}, {"PauseStart", "0"}};
    if (c.direct) keys.insert(keys.end(), {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
    if (c.account) keys.insert(keys.end(), {{"UserName", "alice"}, {"Password", "pw"}});
    ConfigureProgram(1, keys);
    uint32_t pid = Launch(1);
    fake::ProgramWrites(pid, Printed);
    fake::EndProcess(pid, 0);
    Stop(1);
    if (log)
        EXPECT_EQ(fake::FileContent(c.host).find("[Process9]"), std::string::npos);
    else
        EXPECT_EQ(fake::FileContent(c.host), c.exists ? before : "");
    EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not captured: '" + AbsolutePath("C:\\qv", c.output) +
                                   "' is the host's own file '" + c.host + "'"});
    EXPECT_EQ(LeftOpen(), Lines{});
}

void Link(const std::string& name, const std::string& target, fake::LinkKind kind) {
    fake::LinkName(name, target, kind);
}

const Keys RotatedAndMetrics = {{"LogMaxBytes", "1000"}, {"LogKeep", "2"}, {"MetricsFile", "C:\\exporter\\q.prom"}};
const char* const Ini = "C:\\qv\\quorvane.ini";
constexpr const char* WineRoot = "Z:\\home\\op\\.wine\\drive_c";

const Spelling Spellings[] = {
    {"the ini after the prefix of long paths", {}, Ini, true, "\\\\?\\C:\\qv\\quorvane.ini", nullptr, false},
    {"the ini after the prefix of devices", {}, Ini, true, "\\\\.\\C:\\qv\\quorvane.ini", nullptr, false},
    {"the ini by its short name", {}, Ini, true, "C:\\qv\\QUORVA~1.INI",
     [] { Link("C:\\qv\\QUORVA~1.INI", Ini, fake::LinkKind::ShortName); }, false},
    {"the ini through a symbolic link", {}, Ini, true, "C:\\out\\settings.txt",
     [] { Link("C:\\out\\settings.txt", Ini, fake::LinkKind::Symbolic); }, false},
    {"the ini through a hard link", {}, Ini, true, "C:\\out\\settings.txt",
     [] { Link("C:\\out\\settings.txt", Ini, fake::LinkKind::Hard); }, false},
    {"the ini through a linked folder", {}, Ini, true, "C:\\out\\qv\\quorvane.ini",
     [] { Link("C:\\out\\qv", "C:\\qv", fake::LinkKind::Symbolic); }, false},
    {"the ini by its Z: path", {}, Ini, true, std::string(WineRoot) + "\\qv\\quorvane.ini",
     [] { Link(WineRoot, "C:\\", fake::LinkKind::ShortName); }, false},
    {"the ini's own data stream", {}, Ini, true, "quorvane.ini::$DATA", nullptr, false},
    {"the ini through a hard link, direct", {}, Ini, true, "C:\\out\\settings.txt",
     [] { Link("C:\\out\\settings.txt", Ini, fake::LinkKind::Hard); }, true},
    {"the ini through a symbolic link, as an account", {}, Ini, true, "C:\\out\\settings.txt",
     [] { Link("C:\\out\\settings.txt", Ini, fake::LinkKind::Symbolic); }, false, true},
    {"the ini through a symbolic link, direct as an account", {}, Ini, true, "C:\\out\\settings.txt",
     [] { Link("C:\\out\\settings.txt", Ini, fake::LinkKind::Symbolic); }, true, true},
    {"the log through a hard link", {}, "C:\\qv\\quorvane.log", true, "C:\\out\\log.txt",
     [] { Link("C:\\out\\log.txt", "C:\\qv\\quorvane.log", fake::LinkKind::Hard); }, false},
    {"the log after \\\\?\\, direct", {}, "C:\\qv\\quorvane.log", true, "\\\\?\\C:\\qv\\quorvane.log", nullptr, true},
    {"a kept copy of the log through a symbolic link", RotatedAndMetrics, "C:\\qv\\quorvane.log.1", true,
     "C:\\out\\old.txt", [] { Link("C:\\out\\old.txt", "C:\\qv\\quorvane.log.1", fake::LinkKind::Symbolic); }, false},
    {"the executable by its short name", {}, "C:\\qv\\quorvane.exe", true, "C:\\qv\\QUORVA~1.EXE",
     [] { Link("C:\\qv\\QUORVA~1.EXE", "C:\\qv\\quorvane.exe", fake::LinkKind::ShortName); }, false},
    {"the status file after \\\\?\\", {}, "C:\\qv\\quorvane.status", true, "\\\\?\\C:\\qv\\quorvane.status", nullptr,
     false},
    {"the status file's temporary file, not there, by its Z: path", {}, "C:\\qv\\quorvane.status.new", false,
     std::string(WineRoot) + "\\qv\\quorvane.status.new", [] { Link(WineRoot, "C:\\", fake::LinkKind::ShortName); },
     false},
    // Not there at the launch: the link resolves only once the capture makes
    // the file, and that open refuses it.
    {"the status file's temporary file, not there, through a symbolic link", {}, "C:\\qv\\quorvane.status.new", false,
     "C:\\out\\s.txt", [] { Link("C:\\out\\s.txt", "C:\\qv\\quorvane.status.new", fake::LinkKind::Symbolic); }, false},
    {"the metrics file through a hard link", RotatedAndMetrics, "C:\\exporter\\q.prom", true, "C:\\out\\m.txt",
     [] { Link("C:\\out\\m.txt", "C:\\exporter\\q.prom", fake::LinkKind::Hard); }, false},
    {"the metrics file's temporary file, not there, after \\\\?\\", RotatedAndMetrics, "C:\\exporter\\q.prom.new",
     false, "\\\\?\\C:\\exporter\\q.prom.new", [] { fake::AddFolder("C:\\exporter"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostSpellingTest, ::testing::ValuesIn(Spellings), TitleName<Spelling>);

// Every open of the file is judged, not the launch's alone: once a rotation
// has moved the file away, a link to the INI in its place takes nothing; the
// rest of the run is dropped, said once.
TEST_F(OutputTest, AReopenAfterARotationIsJudgedAgain) {
    fake::HoldClock(true);
    fake::SetFile(Ini, "ini\r\n");
    ConfigureCapture(1, {{"OutputMaxBytes", "10"}});
    uint32_t pid = Launch(1);
    WritesApart(pid, {"line one\n"});
    fake::LinkName(OutputPath, Ini, fake::LinkKind::Symbolic);
    WritesApart(pid, {"line two\n", Printed});
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(fake::FileContent(Ini), "ini\r\n");
    EXPECT_EQ(fake::FileContent(std::string(OutputPath) + ".1"), "line one\n");
    EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not captured: 'C:\\qv\\o.txt' is the host's own file '" +
                                   std::string(Ini) + "'"});
    EXPECT_EQ(LeftOpen(), Lines{});
}

// Other files than the host's, however near their names: captured.
struct NearCase {
    const char* title;
    std::string output;
    std::function<void()> names;
    std::string written;  // the store's name of the file the output reaches
};

void PrintTo(const NearCase& c, std::ostream* out) { *out << c.title; }

class NearSpellingTest : public CoreTest, public ::testing::WithParamInterface<NearCase> {};

TEST_P(NearSpellingTest, IsCaptured) {
    const NearCase& c = GetParam();
    fake::SetFile(Ini, "ini\r\n");
    fake::AddFolder("C:\\out");
    if (c.names) c.names();
    ConfigureProgram(1, {{"OutputFile", c.output}, {"PauseStart", "0"}});
    uint32_t pid = Launch(1);
    fake::ProgramWrites(pid, "line\n");
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(fake::FileContent(Ini), "ini\r\n");
    EXPECT_EQ(fake::FileContent(c.written), "line\n");
}

const NearCase NearCases[] = {
    {"another stream of the ini is a file of its own", "quorvane.ini:out", nullptr, "C:\\qv\\quorvane.ini:out"},
    {"a copy of the ini", "C:\\out\\quorvane.ini", nullptr, "C:\\out\\quorvane.ini"},
    {"a link to a file of its own", "C:\\out\\l.txt",
     [] { Link("C:\\out\\l.txt", "C:\\out\\real.txt", fake::LinkKind::Symbolic); }, "C:\\out\\real.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NearSpellingTest, ::testing::ValuesIn(NearCases), TitleName<NearCase>);

// A console or a port can hold every capture up once written to; the null
// device and a pipe (a log shipper's) are outputs like a file. A path on a
// drive without a separator is in whatever folder that drive was last in.
struct DeviceCase {
    const char* title;
    std::string output;
    const char* refusal;  // after "Output of process 1 not captured: '...'"; "" when captured
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.title; }

class DeviceOutputTest : public CoreTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceOutputTest, IsRefusedUnlessItIsTheNullDeviceOrAPipe) {
    const DeviceCase& c = GetParam();
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "piped");
        if (direct) SetUp();
        Keys keys{{"OutputFile", c.output}, {"PauseStart", "0"}};
        if (direct) keys.insert(keys.end(), {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
        ConfigureProgram(1, keys);
        uint32_t pid = Launch(1);
        fake::Process p = *fake::ProcessById(pid);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(LogMessages(), Lines{});
            EXPECT_NE(p.startup.hStdOutput, nullptr);
            EXPECT_TRUE(fake::ProgramWrites(pid, "line\n"));
            // Taken away: no file of that name is made.
            EXPECT_FALSE(fake::FileExists(c.output) || fake::FileExists(AbsolutePath("C:\\qv", c.output)));
        } else {
            std::string shown = c.refusal == std::string(" is relative to whatever folder its drive was last in")
                                    ? c.output
                                    : AbsolutePath("C:\\qv", c.output);
            EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not captured: '" + shown + "'" + c.refusal});
            EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW);
        }
        fake::EndProcess(pid, 0);
        Stop(1);
        EXPECT_EQ(LeftOpen(), Lines{});
    }
}

const char* const ConsoleOrPort = " is a console or a port";

const DeviceCase DeviceCases[] = {
    {"the console", "CON", ConsoleOrPort},
    {"the console's output", "CONOUT$", ConsoleOrPort},
    {"a serial port", "COM1", ConsoleOrPort},
    {"a serial port after \\\\.\\", "\\\\.\\COM3", ConsoleOrPort},
    {"a parallel port with an extension in a folder", "C:\\out\\lpt1.txt", ConsoleOrPort},
    {"the printer", "PRN", ConsoleOrPort},
    {"the null device", "NUL", ""},
    {"the null device after \\\\.\\", "\\\\.\\NUL", ""},
    {"a named pipe", "\\\\.\\pipe\\shipper", ""},
    {"a path relative to a drive's folder", "C:out.txt", " is relative to whatever folder its drive was last in"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceOutputTest, ::testing::ValuesIn(DeviceCases), TitleName<DeviceCase>);

// Two slots naming one file by two names: only the first keeps its output
// there. The null device may be every slot's.
struct SharedCase {
    const char* title;
    std::string first;
    std::string second;
    std::function<void()> names;
    bool refused;
};

void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.title; }

class SharedOutputTest : public CoreTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedOutputTest, IsTheFirstSlotsOnly) {
    const SharedCase& c = GetParam();
    fake::SetFile("C:\\out\\o.txt", "");
    if (c.names) c.names();
    ConfigureProgram(1, {{"OutputFile", c.first}, {"PauseStart", "0"}});
    ConfigureProgram(2, {{"OutputFile", c.second}, {"PauseStart", "0"}});
    uint32_t first = Launch(1);
    uint32_t second = Launch(2);
    fake::ProgramWrites(first, "one\n");
    EXPECT_EQ(LogMessages(), c.refused ? Lines{"Output of process 2 not captured: '" + c.second +
                                               "' is already the output of process 1"}
                                       : Lines{});
    EXPECT_EQ(fake::ProcessById(second)->startup.hStdOutput == nullptr, c.refused);
    fake::EndProcess(first, 0);
    fake::EndProcess(second, 0);
    Stop(2);
    Stop(1);
    EXPECT_EQ(LeftOpen(), Lines{});
}

const SharedCase SharedCases[] = {
    {"the same file after \\\\?\\", "C:\\out\\o.txt", "\\\\?\\C:\\out\\o.txt", nullptr, true},
    {"the same file through a hard link", "C:\\out\\o.txt", "C:\\out\\h.txt",
     [] { Link("C:\\out\\h.txt", "C:\\out\\o.txt", fake::LinkKind::Hard); }, true},
    {"a file not there yet by two spellings", "C:\\out\\new.txt", "C:\\out\\.\\NEW.TXT", nullptr, true},
    {"the null device twice", "NUL", "NUL", nullptr, false},
    {"two files", "C:\\out\\o.txt", "C:\\out\\p.txt", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedOutputTest, ::testing::ValuesIn(SharedCases), TitleName<SharedCase>);

struct NotCapturedCase {
    const char* call;
    // Which call of that name fails, counted from 1.
    int nth;
};

void PrintTo(const NotCapturedCase& c, std::ostream* out) { *out << c.call << " #" << c.nth; }

class NotCapturedTest : public CoreTest, public ::testing::WithParamInterface<NotCapturedCase> {};

// Capturing is an extra. Whichever step of setting it up fails, the launch still succeeds, one
// line tells why there is no output, and what the earlier steps opened is closed again.
TEST_P(NotCapturedTest, TheProgramRunsAllTheSame) {
    const NotCapturedCase& c = GetParam();
    ConfigureCapture(1);
    fake::Fail(c.call, os::ERROR_ACCESS_DENIED, c.nth);
    uint32_t pid = Launch(1);
    EXPECT_EQ(LogMessages(),
              Lines{std::string("Output of process 1 not captured, ") + c.call + " failed, error code = 5"});
    // A pipe the thread was never told of is closed, so that the program's
    // writes fail rather than wait on it.
    EXPECT_FALSE(fake::ProgramWrites(pid, "x\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LeftOpen(), Lines{});
}

// CreateIoCompletionPort stands here twice because one function does two jobs: its first call
// makes the port, its second ties the pipe to it.
const NotCapturedCase NotCapturedCases[] = {
    {"CreateIoCompletionPort", 1},  // the port
    {"CreateThread", 2},  // after the test's own thread
    {"CreateOutputPipe", 1},
    {"CreateEventA", 1},
    {"CreateIoCompletionPort", 2},  // the pipe's association with it
    {"PostQueuedCompletionStatus", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, NotCapturedTest, ::testing::ValuesIn(NotCapturedCases));

// The pipe has to exist before the program can inherit it, so a failed launch leaves both of its
// ends to be closed.
TEST_F(OutputTest, AFailedLaunchLeavesNoPipe) {
    ConfigureCapture(1);
    fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND);
    // Starts as 1 so that the 0 expected below can come only from StartProcess. Launch is of no
    // use here, as it demands success.
    int launched = 1;
    RunOnCoreThread([&] { launched = StartProcess(1); });
    EXPECT_EQ(launched, 0);
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program 'C:\\bin\\p1.exe', error code = 2"});
    EXPECT_EQ(LeftOpen(), Lines{});
    // The capture thread is told of a pipe only after the program has started, so here it has
    // nothing to forget.
    EXPECT_EQ(fake::CallCount("PostQueuedCompletionStatus"), 0);
}

}  // namespace

// --- A slot with an account ---------------------------------------------------
// Wine's logon gives a placeholder token that no launch can use, so the
// impersonation around the open is shown here only, through the double.

namespace {

const Keys AccountKeys = {{"UserName", "bob"}, {"Password", "pw"}};

TEST_F(OutputTest, AnAccountsFileIsOpenedAsTheAccountAtTheLaunchAndAfterARotation) {
    Keys keys = AccountKeys;
    keys.push_back({"OutputMaxBytes", "11"});
    ConfigureCapture(1, keys);
    uint32_t pid = Launch(1);
    // Before the program runs, so that a file it may not write is known.
    EXPECT_EQ(fake::Calls({"ImpersonateLoggedOnUser", "OpenAppendFile", "RevertToSelf", "CreateProcessAsUserA"}),
              (Lines{"ImpersonateLoggedOnUser token bob", "OpenAppendFile C:\\qv\\o.txt as bob", "RevertToSelf",
                     fake::Calls({"CreateProcessAsUserA"}).at(0)}));
    EXPECT_TRUE(fake::ProgramWrites(pid, "0123456789\nmore\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(fake::Calls({"OpenAppendFile"}),
              (Lines{"OpenAppendFile C:\\qv\\o.txt as bob", "OpenAppendFile C:\\qv\\o.txt as bob"}));
    EXPECT_EQ(fake::FileContent("C:\\qv\\o.txt.1"), "0123456789\n");
    EXPECT_EQ(fake::FileContent(OutputPath), "more\n");
    EXPECT_EQ(LeftOpen(), Lines{}) << "the token goes with the capture";
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(OutputTest, AFileTheAccountMayNotWriteLeavesTheProgramWithoutCapture) {
    // The service's own account could write it: that must not matter.
    fake::DenyWriting("bob", OutputPath);
    ConfigureCapture(1, AccountKeys);
    uint32_t pid = Launch(1);
    fake::Process p = *fake::ProcessById(pid);
    EXPECT_EQ(p.startup.dwFlags, os::STARTF_USESHOWWINDOW);
    EXPECT_EQ(p.startup.hStdOutput, nullptr);
    EXPECT_EQ(p.startup.hStdError, nullptr);
    EXPECT_EQ(p.handleList, std::nullopt);
    EXPECT_FALSE(fake::FileExists(OutputPath));
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), Lines{"Output of process 1 not captured: 'C:\\qv\\o.txt' cannot be opened as user 'bob', "
                                   "OpenAppendFile failed, error code = 5"});
    EXPECT_EQ(LeftOpen(), Lines{});
}

TEST_F(OutputTest, ASlotWithoutAnAccountOpensItsFileAsTheServiceWhenOutputComes) {
    fake::DenyWriting("bob", OutputPath);
    ConfigureCapture(1);
    uint32_t pid = Launch(1);
    EXPECT_EQ(fake::Calls({"OpenAppendFile", "ImpersonateLoggedOnUser"}), Lines{});
    EXPECT_TRUE(fake::ProgramWrites(pid, "x\n"));
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(fake::Calls({"OpenAppendFile", "ImpersonateLoggedOnUser"}), Lines{"OpenAppendFile C:\\qv\\o.txt"});
    EXPECT_EQ(fake::FileContent(OutputPath), "x\n");
}

// "OutputDirect": the file the program is handed is made and opened as the
// account too, both its opens (the one that sets the run apart, then the
// inheritable one) between an impersonation and its revert.
TEST_F(OutputTest, AnAccountsDirectFileIsOpenedAsTheAccount) {
    fake::SetFile(OutputPath, "ended inside a line");
    Keys keys = AccountKeys;
    keys.insert(keys.end(), {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
    ConfigureCapture(1, keys);
    uint32_t pid = Launch(1);
    EXPECT_EQ(fake::Calls({"ImpersonateLoggedOnUser", "OpenAppendFile", "OpenInheritedFileAtEnd", "RevertToSelf",
                           "CreateProcessAsUserA"}),
              (Lines{"ImpersonateLoggedOnUser token bob", "OpenAppendFile C:\\qv\\o.txt as bob", "RevertToSelf",
                     "ImpersonateLoggedOnUser token bob", "OpenInheritedFileAtEnd C:\\qv\\o.txt as bob", "RevertToSelf",
                     fake::Calls({"CreateProcessAsUserA"}).at(0)}));
    EXPECT_NE(fake::ProcessById(pid)->startup.hStdOutput, nullptr);
    EXPECT_EQ(fake::FileContent(OutputPath), "ended inside a line\r\n");
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(fake::Faults(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});
}

// Each call of an account's direct open failing: the program runs without
// its output kept, the thread back as the service, nothing left open.
struct DirectAccountCase {
    const char* title;
    const char* call;
    int nth;
    Lines messages;
    bool captured;
};

void PrintTo(const DirectAccountCase& c, std::ostream* out) { *out << c.title; }

class DirectAccountTest : public CoreTest, public ::testing::WithParamInterface<DirectAccountCase> {};

TEST_P(DirectAccountTest, EndsBackAsTheServiceAndLogsOnce) {
    const DirectAccountCase& c = GetParam();
    Keys keys = AccountKeys;
    keys.insert(keys.end(), {{"OutputDirect", "Yes"}, {"OutputMaxBytes", "0"}});
    ConfigureCapture(1, keys);
    if (c.call[0] == '\0')
        fake::DenyWriting("bob", OutputPath);
    else
        fake::Fail(c.call, 5, c.nth);
    uint32_t pid = Launch(1);
    fake::Process p = *fake::ProcessById(pid);
    EXPECT_EQ(p.startup.hStdOutput != nullptr, c.captured);
    EXPECT_EQ(p.handleList.has_value(), c.captured);
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), c.messages);
    EXPECT_EQ(fake::Faults(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});
}

const std::string DirectNotOpened =
    "Output of process 1 not captured: 'C:\\qv\\o.txt' cannot be opened as user 'bob', ";

const DirectAccountCase DirectAccountCases[] = {
    // The service's own account could write it: that must not matter.
    {"a file the account may not write", "", 0, {DirectNotOpened + "OpenAppendFile failed, error code = 5"}, false},
    {"the first impersonation fails", "ImpersonateLoggedOnUser", 1,
     {DirectNotOpened + "ImpersonateLoggedOnUser failed, error code = 5"}, false},
    {"the second impersonation fails", "ImpersonateLoggedOnUser", 2,
     {DirectNotOpened + "ImpersonateLoggedOnUser failed, error code = 5"}, false},
    {"the inheritable open fails", "OpenInheritedFileAtEnd", 1,
     {DirectNotOpened + "OpenInheritedFileAtEnd failed, error code = 5"}, false},
    {"the first revert fails, and is tried again", "RevertToSelf", 1, {"RevertToSelf failed, error code = 5"}, true},
    {"the second revert fails, and is tried again", "RevertToSelf", 2, {"RevertToSelf failed, error code = 5"}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DirectAccountTest, ::testing::ValuesIn(DirectAccountCases));

// Each call around an account's open failing, at the launch (nth 1) and at
// the reopen after a rotation (nth 2, on the capture thread): the thread is
// back to the service's own account every time (a thread left impersonating
// is a fault of the double, checked after each case), the failure is logged
// once, and the program runs. Kept out of the fault sweep, which runs on the
// test's own thread, where the drain's wait passes before the capture thread
// has written.
struct ImpersonationCase {
    const char* title;
    const char* call;
    int nth;
    Lines messages;
    bool captured;     // the program got the pipe
    std::string file;  // what the file holds after "0123456789\nmore\n"
};

void PrintTo(const ImpersonationCase& c, std::ostream* out) { *out << c.title; }

class ImpersonationTest : public CoreTest, public ::testing::WithParamInterface<ImpersonationCase> {};

TEST_P(ImpersonationTest, EndsBackAsTheServiceAndLogsOnce) {
    const ImpersonationCase& c = GetParam();
    Keys keys = AccountKeys;
    keys.push_back({"OutputMaxBytes", "11"});
    ConfigureCapture(1, keys);
    fake::Fail(c.call, 5, c.nth);
    uint32_t pid = Launch(1);
    EXPECT_EQ(fake::ProcessById(pid)->handleList.has_value(), c.captured);
    if (c.captured) {
        EXPECT_TRUE(fake::ProgramWrites(pid, "0123456789\nmore\n"));
    }
    fake::EndProcess(pid, 0);
    Stop(1);
    EXPECT_EQ(LogMessages(), c.messages);
    EXPECT_EQ(fake::FileContent(OutputPath), c.file);
    EXPECT_EQ(fake::Faults(), Lines{});
    EXPECT_EQ(LeftOpen(), Lines{});
}

const std::string NotOpened = "Output of process 1 not captured: 'C:\\qv\\o.txt' cannot be opened as user 'bob', ";
const std::string NotWritten = "Output of process 1 not written to 'C:\\qv\\o.txt', ";

const ImpersonationCase ImpersonationCases[] = {
    {"the impersonation fails at the launch", "ImpersonateLoggedOnUser", 1,
     {NotOpened + "ImpersonateLoggedOnUser failed, error code = 5"}, false, ""},
    {"the open fails at the launch", "OpenAppendFile", 1, {NotOpened + "OpenAppendFile failed, error code = 5"}, false, ""},
    {"the revert fails at the launch, and is tried again", "RevertToSelf", 1,
     {"RevertToSelf failed, error code = 5"}, true, "more\n"},
    {"the impersonation fails after a rotation", "ImpersonateLoggedOnUser", 2,
     {NotWritten + "ImpersonateLoggedOnUser failed, error code = 5"}, true, ""},
    {"the open fails after a rotation", "OpenAppendFile", 2, {NotWritten + "OpenAppendFile failed, error code = 5"}, true, ""},
    {"the revert fails after a rotation, and is tried again", "RevertToSelf", 2,
     {"RevertToSelf failed, error code = 5"}, true, "more\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImpersonationTest, ::testing::ValuesIn(ImpersonationCases));

}  // namespace
