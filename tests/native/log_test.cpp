// The diagnostic log: the bytes of an entry and how WriteLog appends them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_mutex.h"
#include "paths/paths.h"
#include "test_support.h"

namespace {

os::SystemTime Time(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second) {
    return os::SystemTime{year, month, 0, day, hour, minute, second, 0};
}

struct EntryCase {
    os::SystemTime time;
    std::string message;
    std::string bytes;
};

TEST(FormatLogEntry, GivesTheTwoLinesWithCrLf) {
    const EntryCase cases[] = {
        {Time(2012, 1, 5, 9, 3, 7), "Service Alpha installed",
         "01/05/2012, 09:03:07\r\n    Service Alpha installed\r\n"},
        {Time(1999, 12, 31, 23, 59, 59), "x", "12/31/1999, 23:59:59\r\n    x\r\n"},
        {Time(5, 2, 3, 0, 0, 0), "early", "02/03/0005, 00:00:00\r\n    early\r\n"},
        {Time(2012, 1, 5, 9, 3, 7), "", "01/05/2012, 09:03:07\r\n    \r\n"},
        // Text mode: a line feed inside the message ends its line with CR LF too.
        {Time(2012, 1, 5, 9, 3, 7), "a\nb", "01/05/2012, 09:03:07\r\n    a\r\nb\r\n"},
        {Time(2012, 1, 5, 9, 3, 7), "100% done %d %s", "01/05/2012, 09:03:07\r\n    100% done %d %s\r\n"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.message);
        char entry[LogEntryRoom];
        size_t length = FormatLogEntry(c.time, c.message.c_str(), entry);
        EXPECT_EQ(std::string(entry, length), c.bytes);
    }
}

class LogTest : public CoreTest {};

TEST_F(LogTest, AppendsEachEntryToLogPathAtTheTimeOfWriting) {
    fake::SetLocalTime(Time(2012, 1, 5, 9, 3, 7));
    WriteLog("Service Alpha installed");
    fake::SetLocalTime(Time(2012, 1, 5, 9, 3, 8));
    WriteLog("");
    EXPECT_EQ(fake::FileContent(TestLogPath),
              "01/05/2012, 09:03:07\r\n    Service Alpha installed\r\n"
              "01/05/2012, 09:03:08\r\n    \r\n");
    EXPECT_EQ(fake::Files(), Lines{TestLogPath});
}

// The double appends in two writes with a gap between them and the clock
// ticks at every reading, so entries stay whole and in time order only when
// reading the time and appending are one unit under LogLock.
TEST_F(LogTest, TwoThreadsLoggingAtOnceGiveWholeEntriesInTimeOrder) {
    fake::SetLocalTime(Time(2012, 1, 5, 0, 0, 0), true);
    constexpr int PerThread = 400;
    auto writer = [](char name) {
        for (int i = 0; i < PerThread; ++i) WriteLogf("writer %c entry %d %s", name, i, std::string(60, name).c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();

    std::string content = fake::FileContent(TestLogPath);
    std::vector<int> next(2, 0);
    int lastSecond = -1;
    size_t at = 0;
    int entries = 0;
    while (at < content.size()) {
        size_t stampEnd = content.find("\r\n", at);
        size_t messageEnd = content.find("\r\n", stampEnd + 2);
        ASSERT_NE(messageEnd, std::string::npos);
        std::string stamp = content.substr(at, stampEnd - at);
        std::string message = content.substr(stampEnd + 2, messageEnd - stampEnd - 2);
        int second = std::stoi(stamp.substr(12, 2)) * 3600 + std::stoi(stamp.substr(15, 2)) * 60 +
                     std::stoi(stamp.substr(18, 2));
        EXPECT_EQ(second, lastSecond + 1) << "entry out of time order: " << stamp;
        lastSecond = second;
        char name = message.size() > 11 ? message[11] : '?';
        ASSERT_TRUE(name == 'a' || name == 'b') << message;
        int& expected = next[static_cast<size_t>(name - 'a')];
        ASSERT_EQ(message, "    writer " + std::string(1, name) + " entry " + std::to_string(expected) + " " +
                               std::string(60, name));
        ++expected;
        ++entries;
        at = messageEnd + 2;
    }
    EXPECT_EQ(entries, 2 * PerThread);
}

TEST_F(LogTest, AnEntryThatCannotBeWrittenIsKeptAndWrittenAheadOfTheNext) {
    fake::SetLocalTime(Time(2012, 1, 5, 9, 0, 0), true);
    fake::SetDirectoryMissing("C:\\qv");
    WriteLog("first");
    fake::SetDirectoryMissing("C:\\qv", false);
    fake::Fail("AppendToFile", 32);  // the file held open without sharing
    WriteLog("second");
    EXPECT_FALSE(fake::FileExists(TestLogPath));
    EXPECT_EQ(KeptLogEntries(), 2);
    WriteLog("third");
    // Each with the time it was made at, all in one append.
    EXPECT_EQ(fake::FileContent(TestLogPath),
              "01/05/2012, 09:00:00\r\n    first\r\n"
              "01/05/2012, 09:00:01\r\n    second\r\n"
              "01/05/2012, 09:00:02\r\n    third\r\n");
    EXPECT_EQ(fake::CallCount("AppendToFile"), 3);
    EXPECT_EQ(KeptLogEntries(), 0);
    WriteLog("fourth");
    EXPECT_EQ(LogMessages(), (Lines{"first", "second", "third", "fourth"}));
    // Nobody asked for a retry thread outside the service.
    EXPECT_EQ(fake::CallCount("_beginthread"), 0);
}

// Entries of 1,022 bytes: 64 of them fit in the 64 KiB kept, 65 do not.
TEST_F(LogTest, BeyondTheBoundTheOldestAreDroppedAndTheNextWriteCountsThem) {
    auto message = [](int i) {
        std::string text = "entry " + std::to_string(1000 + i) + " ";
        return text + std::string(994 - text.size(), 'x');
    };
    char entry[LogEntryRoom];
    ASSERT_EQ(FormatLogEntry(os::SystemTime{}, message(1).c_str(), entry), 1022u);
    fake::SetDirectoryMissing("C:\\qv");
    for (int i = 1; i <= 100; ++i) WriteLog(message(i).c_str());
    EXPECT_EQ(KeptLogEntries(), 64);
    fake::SetDirectoryMissing("C:\\qv", false);
    WriteLog(message(101).c_str());
    Lines expected{"Lost 36 log entries while the log could not be written"};
    for (int i = 37; i <= 101; ++i) expected.push_back(message(i));
    EXPECT_EQ(LogMessages(), expected);
    // Counted once: the next entries are plain again.
    WriteLog("after");
    EXPECT_EQ(LogMessages().back(), "after");
    EXPECT_EQ(LogMessages().size(), expected.size() + 1);
}

// Entries are made in a fixed room, more than the longest message needs (two
// fields of 499 characters); beyond it a message is cut, never a cause to fail.
TEST_F(LogTest, TheLongestMessageIsWrittenWholeAndALongerOneCut) {
    std::string longest = "Failed to start program '" + std::string(499, 'c') + "' as user '" + std::string(499, 'u') +
                          "', error code = -2147483648";
    std::string huge(KeptLogBytes + 10, 'h');
    WriteLog(longest.c_str());
    WriteLog(huge.c_str());
    EXPECT_EQ(LogMessages(), (Lines{longest, huge.substr(0, LogMessageRoom - 1)}));
}

// In the service a thread of its own retries once a second. The test runs
// its routine on the test's thread; it returns once the kept entries are in.
TEST_F(LogTest, TheServicesRetryThreadWritesTheKeptEntriesWithinASecondOfTheFileComingBack) {
    RetryLogInBackground();
    fake::SetDirectoryMissing("C:\\qv");
    WriteLog("one");
    WriteLog("two");
    EXPECT_EQ(fake::Calls({"_beginthread"}), Lines{"_beginthread stack=0"});
    EXPECT_TRUE(LogRetryRunning());
    int sleeps = 0;
    fake::OnSleep([&sleeps](uint32_t) {
        if (++sleeps == 3) fake::SetDirectoryMissing("C:\\qv", false);
    });
    LogRetryThread(nullptr);
    EXPECT_EQ(fake::Sleeps(), (std::vector<uint32_t>{1000, 1000, 1000}));
    EXPECT_EQ(LogMessages(), (Lines{"one", "two"}));
    EXPECT_FALSE(LogRetryRunning());
    EXPECT_EQ(fake::StandardError(), "");

    // The next loss starts the thread anew.
    fake::Fail("AppendToFile", 5);
    WriteLog("three");
    EXPECT_EQ(fake::CallCount("_beginthread"), 2);
}

TEST_F(LogTest, ARetryThreadThatFailedToStartIsTriedAgainAtTheNextLoss) {
    RetryLogInBackground();
    fake::SetDirectoryMissing("C:\\qv");
    fake::Fail("_beginthread", 8);
    WriteLog("one");
    EXPECT_FALSE(LogRetryRunning());
    WriteLog("two");
    EXPECT_EQ(fake::Calls({"_beginthread"}), (Lines{"_beginthread stack=0 => error 8", "_beginthread stack=0"}));
    EXPECT_TRUE(LogRetryRunning());
    EXPECT_EQ(KeptLogEntries(), 2);
}

// What "-k Beta" says at the console when there is no such service.
const std::string NoBeta = "quorvane: cannot open service Beta: Text of error 1060 (1060)\r\n";

// An administration run whose entries the log cannot take goes on trying at
// its end for two seconds, then shows them on standard error.
TEST_F(LogTest, AnAdministrationRunPrintsWhatTheLogCouldNotTakeOnStandardError) {
    fake::SetDirectoryMissing("C:\\qv");
    EXPECT_EQ(RunProgram({"-k", "Beta"}), 1);
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>(20, 100));
    EXPECT_FALSE(fake::FileExists(TestLogPath));
    // The failure's own line first, as it happened; the entries at the end.
    std::string printed = fake::StandardError();
    const std::string header = NoBeta + "Could not write these entries to the log C:\\qv\\quorvane.log:\r\n";
    ASSERT_EQ(printed.substr(0, header.size()), header);
    EXPECT_EQ(EntryMessages(printed.substr(header.size())),
              (Lines{TestModulePath, TestIniPath, TestLogPath, "Quorvane", "OpenService failed, error code = 1060",
                     "Failed to kill service Beta"}));
    EXPECT_EQ(fake::StandardOutput(), "");
}

TEST_F(LogTest, AnAdministrationRunWritesItsEntriesWhenTheFileComesBackWithinTwoSeconds) {
    fake::SetDirectoryMissing("C:\\qv");
    fake::OnSleep([](uint32_t) {
        if (fake::Sleeps().size() == 5) fake::SetDirectoryMissing("C:\\qv", false);
    });
    EXPECT_EQ(RunProgram({"-k", "Beta"}), 1);
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>(5, 100));
    EXPECT_EQ(LogMessages(), (Lines{TestModulePath, TestIniPath, TestLogPath, "Quorvane",
                                    "OpenService failed, error code = 1060", "Failed to kill service Beta"}));
    EXPECT_EQ(fake::StandardError(), NoBeta);
}

TEST_F(LogTest, AnAdministrationRunThatCouldWriteEverythingNeitherWaitsNorPrints) {
    EXPECT_EQ(RunProgram({"-k", "Beta"}), 1);
    EXPECT_EQ(fake::Sleeps(), std::vector<uint32_t>{});
    EXPECT_EQ(fake::StandardError(), NoBeta);
    EXPECT_EQ(LogMessages().size(), 6u);
}

TEST_F(LogTest, AFileDeletedWhileRunningIsStartedAnewByTheNextEntry) {
    WriteLog("before");
    fake::RemoveFile(TestLogPath);
    WriteLog("after");
    EXPECT_EQ(LogMessages(), Lines{"after"});
}

TEST(LogMutexName, IsOneValidNamePerLogFile) {
    const std::string name = LogMutexName("C:\\qv\\quorvane.log");
    const std::string others[] = {
        LogMutexName("C:\\qv\\reports.log"),
        LogMutexName("D:\\qv\\quorvane.log"),
        LogMutexName("C:\\qv\\quorvane.lo"),
        LogMutexName(("C:\\" + std::string(480, 'd') + "\\quorvane.log").c_str()),
        LogMutexName(""),
    };
    for (const std::string& each : {name, others[0], others[1], others[2], others[3], others[4]}) {
        SCOPED_TRACE(each);
        // The namespace's backslash is the only one: another makes the name invalid.
        ASSERT_EQ(each.rfind("Global\\quorvane-log-", 0), 0u);
        EXPECT_EQ(each.find('\\', 7), std::string::npos);
        EXPECT_EQ(each.size(), std::string("Global\\quorvane-log-").size() + 16);
        EXPECT_EQ(each.find_first_not_of("0123456789abcdef", 20), std::string::npos);
    }
    for (const std::string& other : others) EXPECT_NE(other, name);
    EXPECT_EQ(LogMutexName("C:\\qv\\quorvane.log"), name);
    // The same file spelled otherwise, as the service and a command may get it.
    EXPECT_EQ(LogMutexName("c:\\QV\\Quorvane.LOG"), name);
    EXPECT_EQ(LogMutexName("C:/qv/quorvane.log"), name);
}

// What another process does to the mutex, and what an entry's write then
// looks like: the wait is at most 100 ms, and the entry is written anyway.
struct MutexCase {
    const char* title;
    std::function<void(const std::string& name)> other;
    Lines calls;       // {name} stands for the mutex's name
    uint64_t waited;
};

std::string Named(std::string line, const std::string& name) {
    size_t at = line.find("{name}");
    return at == std::string::npos ? line : line.replace(at, 6, name);
}

class LogMutexTest : public CoreTest, public ::testing::WithParamInterface<MutexCase> {};

TEST_P(LogMutexTest, EachEntryIsWrittenUnderTheWritersMutexOrAfterAtMost100Ms) {
    const MutexCase& c = GetParam();
    std::string name = LogMutexName(TestLogPath);
    c.other(name);
    WriteLog("entry");
    Lines expected;
    for (const std::string& line : c.calls) expected.push_back(Named(line, name));
    EXPECT_EQ(fake::Calls(), expected);
    EXPECT_EQ(fake::Now(), c.waited);
    EXPECT_EQ(LogMessages(), Lines{"entry"});
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogMutexTest,
    ::testing::Values(
        MutexCase{"free",
                  [](const std::string&) {},
                  {"CreateMutexExA {name} flags=0x0 access=0x100000", "WaitForSingleObject mutex {name} ms=100",
                   "AppendToFile C:\\qv\\quorvane.log", "ReleaseMutex mutex {name}", "CloseHandle mutex {name}"},
                  0},
        MutexCase{"held by a writer that does not let go",
                  [](const std::string& name) { fake::HoldMutex(name); },
                  {"CreateMutexExA {name} flags=0x0 access=0x100000", "WaitForSingleObject mutex {name} ms=100",
                   "CloseHandle mutex {name}", "AppendToFile C:\\qv\\quorvane.log"},
                  100},
        MutexCase{"abandoned by a writer that ended holding it",
                  [](const std::string& name) { fake::AbandonMutex(name); },
                  {"CreateMutexExA {name} flags=0x0 access=0x100000", "WaitForSingleObject mutex {name} ms=100",
                   "AppendToFile C:\\qv\\quorvane.log", "ReleaseMutex mutex {name}", "CloseHandle mutex {name}"},
                  0},
        MutexCase{"not to be had",
                  [](const std::string&) { fake::Fail("CreateMutexExA", os::ERROR_ACCESS_DENIED); },
                  {"CreateMutexExA {name} flags=0x0 access=0x100000 => error 5",
                   "AppendToFile C:\\qv\\quorvane.log"},
                  0},
        MutexCase{"the wait fails",
                  [](const std::string&) { fake::Fail("WaitForSingleObject", os::ERROR_INVALID_HANDLE); },
                  {"CreateMutexExA {name} flags=0x0 access=0x100000",
                   "WaitForSingleObject mutex {name} ms=100 => error 6", "CloseHandle mutex {name}",
                   "AppendToFile C:\\qv\\quorvane.log"},
                  0}),
    [](const ::testing::TestParamInfo<MutexCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
