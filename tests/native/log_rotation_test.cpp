// The log's rotation: the pure decisions, and what a writer does to the
// files through the double, with and without the writers' mutex.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_mutex.h"
#include "log/log_rotation.h"
#include "paths/paths.h"
#include "test_support.h"

namespace {

// --- The decisions -----------------------------------------------------------

struct FitCase {
    const char* title;
    uint64_t fileSize;
    uint64_t limit;
    std::vector<size_t> sizes;
    size_t before;
};

class EntriesBeforeRotationTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(EntriesBeforeRotationTest, CountsTheEntriesThatFitBeforeTheFileIsRotated) {
    const FitCase& c = GetParam();
    EXPECT_EQ(EntriesBeforeRotation(c.fileSize, c.limit, c.sizes.data(), c.sizes.size()), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntriesBeforeRotationTest,
    ::testing::Values(FitCase{"no limit", 5000, 0, {50, 50}, 2},
                      FitCase{"all fit", 10, 100, {40, 40}, 2},
                      FitCase{"up to the limit exactly", 50, 100, {50}, 1},
                      FitCase{"one byte past it", 51, 100, {50}, 0},
                      FitCase{"the first of three fits", 30, 100, {50, 50, 1}, 1},
                      FitCase{"a file past the limit already", 150, 100, {10}, 0},
                      FitCase{"a file at the limit", 100, 100, {1}, 0},
                      // Never cut: alone in a file of its own.
                      FitCase{"an entry longer than the limit into an empty file", 0, 100, {150, 10}, 1},
                      FitCase{"an entry longer than the limit into a file", 1, 100, {150}, 0},
                      FitCase{"the fitting ones of an empty file", 0, 100, {60, 40, 1}, 2},
                      FitCase{"nothing to write", 10, 100, {}, 0}),
    TitleName<FitCase>);

TEST(RotationTop, MovesUpToTheFirstFreeNumberOrTheOldestKept) {
    struct Case {
        int keep;
        int firstMissing;
        int top;
    };
    const Case cases[] = {{1, 0, 1}, {1, 1, 1}, {5, 0, 5}, {5, 1, 1}, {5, 3, 3}, {5, 5, 5}, {999, 0, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keep) + " " + std::to_string(c.firstMissing));
        EXPECT_EQ(RotationTop(c.keep, c.firstMissing), c.top);
    }
}

TEST(LogSettings, ReadAsALimitAndACountOfCopies) {
    EXPECT_EQ(LogLimit(0), 0u);
    EXPECT_EQ(LogLimit(-5), 0u);
    EXPECT_EQ(LogLimit(1), 1u);
    EXPECT_EQ(LogLimit(2147483647), 2147483647u);
    EXPECT_EQ(LogKeep(-1), 0);
    EXPECT_EQ(LogKeep(0), 0);
    EXPECT_EQ(LogKeep(5), 5);
    EXPECT_EQ(LogKeep(MostLogKeep), MostLogKeep);
    EXPECT_EQ(LogKeep(2147483647), MostLogKeep);
}

// --- Carried out, through the double -------------------------------------------

// The files by their ending: "" for the log itself, ".1" for its newest copy.
using Store = std::map<std::string, std::string>;

void SetFiles(const Store& files) {
    for (const auto& [ending, content] : files) fake::SetFile(TestLogPath + ending, content);
}

Store FilesNow() {
    Store files;
    const std::string log = TestLogPath;
    for (const std::string& path : fake::Files())
        if (path.rfind(log, 0) == 0) files[path.substr(log.size())] = fake::FileContent(path);
    return files;
}

// The bytes of an entry as the double's clock makes it (it stands still
// unless told to tick): 28 bytes and the message.
std::string Entry(const std::string& message) {
    os::SystemTime now;
    os::GetLocalTime(&now);
    char entry[LogEntryRoom];
    return std::string(entry, FormatLogEntry(now, message.c_str(), entry));
}

const std::string Fifty = std::string(22, 'm');  // an entry of 50 bytes

std::string Rotated(const std::string& from, int error = os::ERROR_SHARING_VIOLATION) {
    return "Failed to rotate the log, MoveFileExA failed for '" + from + "', error code = " + std::to_string(error);
}

struct RotationCase {
    const char* title;
    int keep;
    Store before;
    std::string message;
    Store after;  // "{entry}" stands for the entry's bytes
};

class LogRotationTest : public CoreTest, public ::testing::WithParamInterface<RotationCase> {};

// The limit is 100 bytes throughout.
TEST_P(LogRotationTest, RotatesBeforeAnEntryWouldPassTheLimit) {
    const RotationCase& c = GetParam();
    SetLogRotation(100, c.keep);
    SetFiles(c.before);
    WriteLog(c.message.c_str());
    Store expected;
    for (const auto& [ending, content] : c.after) {
        std::string bytes = content;
        size_t at = bytes.find("{entry}");
        if (at != std::string::npos) bytes.replace(at, 7, Entry(c.message));
        expected[ending] = bytes;
    }
    EXPECT_EQ(FilesNow(), expected);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

const std::string X50(50, 'x'), X51(51, 'x'), X60(60, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRotationTest,
    ::testing::Values(
        RotationCase{"up to the limit it is appended", 5, {{"", X50}}, Fifty, {{"", X50 + "{entry}"}}},
        RotationCase{"one byte past it the log becomes the newest copy",
                     5,
                     {{"", X51}, {".1", "c1"}},
                     Fifty,
                     {{"", "{entry}"}, {".1", X51}, {".2", "c1"}}},
        RotationCase{"keep 0 deletes the log", 0, {{"", X60}, {".1", "c1"}}, Fifty, {{"", "{entry}"}, {".1", "c1"}}},
        RotationCase{"keep 1 replaces the one copy", 1, {{"", X60}, {".1", "c1"}}, Fifty,
                     {{"", "{entry}"}, {".1", X60}}},
        RotationCase{"keep 3 drops the oldest and leaves a copy above it alone",
                     3,
                     {{"", X60}, {".1", "c1"}, {".2", "c2"}, {".3", "c3"}, {".4", "c4"}},
                     Fifty,
                     {{"", "{entry}"}, {".1", X60}, {".2", "c1"}, {".3", "c2"}, {".4", "c4"}}},
        RotationCase{"keep 5 moves the copies up to the first free number",
                     5,
                     {{"", X60}, {".1", "c1"}, {".3", "c3"}},
                     Fifty,
                     {{"", "{entry}"}, {".1", X60}, {".2", "c1"}, {".3", "c3"}}},
        RotationCase{"keep 5 with every copy there",
                     5,
                     {{"", X60}, {".1", "c1"}, {".2", "c2"}, {".3", "c3"}, {".4", "c4"}, {".5", "c5"}},
                     Fifty,
                     {{"", "{entry}"}, {".1", X60}, {".2", "c1"}, {".3", "c2"}, {".4", "c3"}, {".5", "c4"}}},
        RotationCase{"a log past the limit already", 5, {{"", std::string(150, 'x')}}, Fifty,
                     {{"", "{entry}"}, {".1", std::string(150, 'x')}}},
        RotationCase{"an entry longer than the limit begins a log", 5, {}, std::string(100, 'l'), {{"", "{entry}"}}},
        RotationCase{"an entry longer than the limit goes whole to a fresh log",
                     5,
                     {{"", "xx"}},
                     std::string(100, 'l'),
                     {{"", "{entry}"}, {".1", "xx"}}}),
    TitleName<RotationCase>);

class LogRotationRunTest : public CoreTest {};

// A reader that holds the log without sharing its deletion (most readers)
// keeps it from being renamed: the entries stay in the log past its limit,
// the failure is logged once, and each entry tries again. The failed tries
// do not push the copies further up.
TEST_F(LogRotationRunTest, AFailedRenameLeavesTheEntriesInTheLogAndIsTriedAgainAtEachEntry) {
    SetLogRotation(100, 5);
    SetFiles({{"", X60}, {".1", "c1"}, {".2", "c2"}});
    fake::HoldFile(TestLogPath);
    WriteLog(Fifty.c_str());
    WriteLog("second");
    EXPECT_EQ(FilesNow(), (Store{{"", X60 + Entry(Fifty) + Entry(Rotated(TestLogPath)) + Entry("second")},
                                 {".2", "c1"},
                                 {".3", "c2"}}));
    EXPECT_EQ(fake::Calls({"MoveFileExA"}),
              (Lines{"MoveFileExA C:\\qv\\quorvane.log.2 C:\\qv\\quorvane.log.3 flags=0x1",
                     "MoveFileExA C:\\qv\\quorvane.log.1 C:\\qv\\quorvane.log.2 flags=0x1",
                     "MoveFileExA C:\\qv\\quorvane.log C:\\qv\\quorvane.log.1 flags=0x1 => error 32",
                     "MoveFileExA C:\\qv\\quorvane.log C:\\qv\\quorvane.log.1 flags=0x1 => error 32"}));

    // Let go of, the next entry rotates it, and a later failure is logged again.
    fake::HoldFile(TestLogPath, false);
    std::string full = fake::FileContent(TestLogPath);
    WriteLog("third");
    EXPECT_EQ(FilesNow(), (Store{{"", Entry("third")}, {".1", full}, {".2", "c1"}, {".3", "c2"}}));
    fake::HoldFile(TestLogPath);
    fake::HoldFile(TestLogPath + std::string(".1"));
    WriteLog(Fifty.c_str());
    WriteLog(Fifty.c_str());
    EXPECT_EQ(fake::FileContent(TestLogPath),
              Entry("third") + Entry(Fifty) + Entry(Fifty) + Entry(Rotated(TestLogPath + std::string(".1"))));
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// Nothing is renamed onto a file open anywhere (5 under Wine): a reader of
// the oldest copy kept, which the rotation would replace, stops it before
// anything moves. So does one of the log when no copy is kept.
TEST_F(LogRotationRunTest, AReaderOfTheCopyToBeReplacedOrOfALogNotKeptStopsTheRotation) {
    SetLogRotation(100, 2);
    SetFiles({{"", X60}, {".1", "c1"}, {".2", "c2"}});
    fake::HoldFile(TestLogPath + std::string(".2"));
    WriteLog(Fifty.c_str());
    EXPECT_EQ(FilesNow(), (Store{{"", X60 + Entry(Fifty) + Entry(Rotated(TestLogPath + std::string(".1"), 5))},
                                 {".1", "c1"},
                                 {".2", "c2"}}));
    SetUp();
    SetLogRotation(100, 0);
    SetFiles({{"", X60}});
    fake::HoldFile(TestLogPath);
    WriteLog(Fifty.c_str());
    EXPECT_EQ(FilesNow(),
              (Store{{"", X60 + Entry(Fifty) +
                              Entry("Failed to rotate the log, DeleteFileA failed for 'C:\\qv\\quorvane.log', "
                                    "error code = 32")}}));
}

// A writer that did not get the mutex within its wait, or cannot make it (a
// prompt that is not elevated), appends past the limit and looks at no copy;
// the next writer that holds the mutex rotates.
TEST_F(LogRotationRunTest, AWriterWithoutTheMutexAppendsPastTheLimitAndLeavesTheRotationToTheNext) {
    const std::function<void(bool)> withoutMutex[] = {
        [](bool on) { fake::HoldMutex(LogMutexName(TestLogPath), on); },
        [](bool on) {
            if (on) fake::Fail("CreateMutexExA", os::ERROR_ACCESS_DENIED);
        },
    };
    for (const auto& without : withoutMutex) {
        SetUp();
        SetLogRotation(100, 5);
        SetFiles({{"", X60}});
        without(true);
        WriteLog(Fifty.c_str());
        EXPECT_EQ(FilesNow(), (Store{{"", X60 + Entry(Fifty)}}));
        EXPECT_EQ(fake::Calls({"GetFileAttributesExA", "GetFileAttributesA", "MoveFileExA"}), Lines{});
        without(false);
        WriteLog("next");
        EXPECT_EQ(FilesNow(), (Store{{"", Entry("next")}, {".1", X60 + Entry(Fifty)}}));
    }
}

// Another process's writer appends between this one's entries: the size is
// the file's as it is at each append, not one counted here.
TEST_F(LogRotationRunTest, EntriesOfAnotherProcessCountTowardsTheLimit) {
    SetLogRotation(100, 5);
    WriteLog(Fifty.c_str());
    std::string other = Entry("other writer");  // 40 bytes
    fake::SetFile(TestLogPath, fake::FileContent(TestLogPath) + other);
    WriteLog("tiny");  // 32 bytes: 122 in all
    EXPECT_EQ(FilesNow(), (Store{{"", Entry("tiny")}, {".1", Entry(Fifty) + other}}));
}

// Kept entries are written as one run: split at entry boundaries where the
// limit falls, each part in its file, none cut, lost or doubled, even when an
// append after a rotation fails.
TEST_F(LogRotationRunTest, KeptEntriesAreSplitAtEntriesAcrossRotationsAndNoneWrittenTwice) {
    SetLogRotation(120, 5);
    fake::SetDirectoryMissing("C:\\qv");
    for (const char* message : {"one", "two", "three", "four", "five"})
        WriteLog((std::string(message) + std::string(22 - std::string(message).size(), '.')).c_str());
    EXPECT_EQ(KeptLogEntries(), 5);
    fake::SetDirectoryMissing("C:\\qv", false);
    fake::Fail("AppendToFile", 32, 2);  // the part after the first rotation
    WriteLog("six...................");
    EXPECT_EQ(KeptLogEntries(), 4);
    WriteLog("seven.................");
    EXPECT_EQ(KeptLogEntries(), 0);
    Lines all;
    for (const char* ending : {".3", ".2", ".1", ""}) {
        std::string content = fake::FileContent(TestLogPath + std::string(ending));
        EXPECT_LE(content.size(), 120u) << ending;
        for (const std::string& message : EntryMessages(content)) all.push_back(message.substr(0, message.find('.')));
    }
    EXPECT_EQ(all, (Lines{"one", "two", "three", "four", "five", "six", "seven"}));
    EXPECT_EQ(fake::Files().size(), 4u);
}

// Two threads write at once with a small limit: every entry lands once, in
// order, and no file passes the limit.
TEST_F(LogRotationRunTest, TwoThreadsRotatingAtOnceLoseAndDoubleNothing) {
    fake::SetLocalTime(os::SystemTime{2012, 1, 0, 5, 0, 0, 0, 0}, true);
    SetLogRotation(500, MostLogKeep);
    constexpr int PerThread = 150;
    auto writer = [](char name) {
        for (int i = 0; i < PerThread; ++i) WriteLogf("writer %c entry %d %s", name, i, std::string(20, name).c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    int copies = static_cast<int>(fake::Files().size()) - 1;
    ASSERT_GT(copies, 10);
    std::vector<int> next(2, 0);
    for (int n = copies; n >= 0; --n) {
        std::string path = n == 0 ? std::string(TestLogPath) : TestLogPath + ("." + std::to_string(n));
        std::string content = fake::FileContent(path);
        EXPECT_LE(content.size(), 500u) << path;
        for (const std::string& message : EntryMessages(content)) {
            char name = message[7];
            ASSERT_TRUE(name == 'a' || name == 'b') << message;
            int& expected = next[static_cast<size_t>(name - 'a')];
            ASSERT_EQ(message, std::string("writer ") + name + " entry " + std::to_string(expected) + " " +
                                   std::string(20, name));
            ++expected;
        }
    }
    EXPECT_EQ(next, (std::vector<int>{PerThread, PerThread}));
}

// --- The settings and the startup entries ------------------------------------------

TEST_F(LogRotationRunTest, EachRunReadsTheSettingsAndWritesItsStartupEntriesInOneAppend) {
    fake::SetLocalTime(os::SystemTime{2012, 1, 0, 5, 9, 3, 7, 0}, true);
    std::string old = std::string(990, 'x');
    fake::SetFile(TestLogPath, old);
    SetSetting("Settings", "LogMaxBytes", "1000");
    SetSetting("Settings", "LogKeep", "1");
    EXPECT_EQ(RunProgram({"-k", "Beta"}), 1);
    EXPECT_EQ(fake::FileContent(TestLogPath + std::string(".1")), old);
    // The same bytes as four entries written one by one, each with its time.
    std::string expected;
    const char* startup[] = {TestModulePath, TestIniPath, TestLogPath, "Quorvane"};
    for (int i = 0; i < 4; ++i) {
        char entry[LogEntryRoom];
        expected += std::string(entry, FormatLogEntry(os::SystemTime{2012, 1, 0, 5, 9, 3, static_cast<uint16_t>(7 + i), 0},
                                                      startup[i], entry));
    }
    EXPECT_EQ(fake::FileContent(TestLogPath).substr(0, expected.size()), expected);
    // One hold of the mutex, one look at the size, one append for the four.
    Lines calls = fake::Calls();
    Lines untilCommand(calls.begin(), std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
                           return line.rfind("OpenSCManagerA", 0) == 0;
                       }));
    const std::string mutex = "mutex " + LogMutexName(TestLogPath);
    EXPECT_EQ(untilCommand,
              (Lines{"GetModuleFileNameA module=(nil) size=500",
                     "GetPrivateProfileStringA [Settings] ServiceName size=500",
                     "GetPrivateProfileStringA [Settings] LogMaxBytes size=500",
                     "GetPrivateProfileStringA [Settings] LogKeep size=500",
                     "CreateMutexExA " + LogMutexName(TestLogPath) + " flags=0x0 access=0x100000",
                     "WaitForSingleObject " + mutex + " ms=100", "GetFileAttributesExA C:\\qv\\quorvane.log",
                     "GetFileAttributesA C:\\qv\\quorvane.log.1 => error 2",
                     "MoveFileExA C:\\qv\\quorvane.log C:\\qv\\quorvane.log.1 flags=0x1",
                     "AppendToFile C:\\qv\\quorvane.log", "ReleaseMutex " + mutex, "CloseHandle " + mutex}));
}

// Without a limit, as by default, nothing of the rotation is asked.
TEST_F(LogRotationRunTest, WithoutALimitTheLogOnlyGrows) {
    fake::SetFile(TestLogPath, std::string(5000, 'x'));
    SetSetting("Settings", "LogMaxBytes", "0");
    SetSetting("Settings", "LogKeep", "3");
    EXPECT_EQ(RunProgram({"-k", "Beta"}), 1);
    EXPECT_EQ(fake::Files(), Lines{TestLogPath});
    // The startup entries at once, then the command's two.
    EXPECT_EQ(fake::CallCount("AppendToFile"), 3);
    EXPECT_EQ(fake::Calls({"GetFileAttributesExA", "MoveFileExA", "DeleteFileA"}), Lines{});
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA"}).size(), 2u);
}

}  // namespace
