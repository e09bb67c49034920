// The diagnostic log: the bytes of an entry and how WriteLog appends them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/paths.h"
#include "log/log.h"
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
        EXPECT_EQ(FormatLogEntry(c.time, c.message.c_str()), c.bytes);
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

TEST_F(LogTest, WritesALongMessageWhole) {
    std::string message(5000, 'm');
    message += "end";
    WriteLogf("Failed to start program '%s', error code = %d", message.c_str(), 2);
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program '" + message + "', error code = 2"});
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

TEST_F(LogTest, AMissingDirectoryDropsTheEntryAndTheCallerGoesOn) {
    fake::SetDirectoryMissing("C:\\qv");
    WriteLog("lost");
    EXPECT_FALSE(fake::FileExists(TestLogPath));
    fake::SetDirectoryMissing("C:\\qv", false);
    WriteLog("kept");
    EXPECT_EQ(LogMessages(), Lines{"kept"});
}

TEST_F(LogTest, AFileDeletedWhileRunningIsStartedAnewByTheNextEntry) {
    WriteLog("before");
    fake::RemoveFile(TestLogPath);
    WriteLog("after");
    EXPECT_EQ(LogMessages(), Lines{"after"});
}

}  // namespace
