// "MetricsFile": the service's own Prometheus text, replaced whole through a
// temporary file, the key's values it refuses, and its failures logged once;
// with it, a folder in the status file's place, which Wine refuses as it
// refuses a move while a reader holds the file (5) and only a look at the
// file's attributes tells apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/slot_rules.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "status/status_forms.h"
#include "supervisor/publishing/file_replacement.h"
#include "supervisor/publishing/metrics_file.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// An absolute path with the extension the key demands, outside C:\qv where the host's own files
// lie, so StartMetricsFile accepts it.
const std::string Prom = "C:\\exporter\\quorvane.prom";

// The command line carries an argument after the program's path, so a test can tell whether the
// metrics text gives the file name alone or leaks the whole command.
StatusRecord ARecord() {
    StatusRecord record{900, 1, 132000000000000000ull, {}};
    record.slots.push_back(SlotEntry{0, RecordedState::Running, 41, 131999999990000000ull, 1, false, 0, 0, 0, 0,
                                     "C:\\bin\\agent.exe --key=secret"});
    return record;
}

class MetricsFileTest : public CoreTest {};

TEST_F(MetricsFileTest, IsTheServiceOwnPromTextReplacedWhole) {
    SetSetting("Settings", "MetricsFile", Prom);
    StartMetricsFile();
    ASSERT_TRUE(MetricsFileSet());
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 1);
    std::string text = fake::FileContent(Prom);
    // No process of the double's has the record's id: a look finds it gone.
    EXPECT_EQ(text, MetricsText("Quorvane", true, ARecord(), {SlotLook{SlotShown::Ended, std::nullopt}},
                                QUORVANE_TEST_VERSION, LaunchQuotes));
    EXPECT_NE(text.find("quorvane_service_up{service=\"Quorvane\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("program=\"agent.exe\""), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(fake::Calls({"WriteNewFile", "MoveFileExA"}),
              (Lines{"WriteNewFile C:\\exporter\\quorvane.prom.new length=" + std::to_string(text.size()),
                     "MoveFileExA C:\\exporter\\quorvane.prom.new C:\\exporter\\quorvane.prom flags=0x1"}));
    // Its last write says the service is down.
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, false, 5), 1);
    EXPECT_NE(fake::FileContent(Prom).find("quorvane_service_up{service=\"Quorvane\"} 0\n"), std::string::npos);
    EXPECT_EQ(LogMessages(), Lines{});
}

struct KeyCase {
    const char* title;
    std::string value;
    std::string written;  // where, or "" for nowhere
    Lines logged;
    std::function<void()> disk = nullptr;  // the other names the disk has
};

class MetricsFileKey : public CoreTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MetricsFileKey, IsReadOnceAtTheStart) {
    const KeyCase& c = GetParam();
    if (!c.value.empty()) SetSetting("Settings", "MetricsFile", c.value);
    if (c.disk) c.disk();
    StartMetricsFile();
    EXPECT_EQ(MetricsFileSet(), !c.written.empty());
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 1);
    if (c.written.empty())
        EXPECT_EQ(fake::CallCount("WriteNewFile"), 0);
    else
        EXPECT_TRUE(fake::FileExists(c.written)) << c.written;
    EXPECT_EQ(LogMessages(), c.logged);
}

// 3 + 246 = 249 characters. With "\q.prom" the path has 256, one more than the 255 allowed, and
// ".new" would bring it to 260.
const std::string LongFolder = "C:\\" + std::string(246, 'd');

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsFileKey,
    ::testing::Values(KeyCase{"not set", "", "", {}},
                      KeyCase{"any case of the extension", "C:\\exporter\\Q.PROM", "C:\\exporter\\Q.PROM", {}},
                      KeyCase{"relative: from the executable's folder", "metrics\\q.prom", "C:\\qv\\metrics\\q.prom", {}},
                      // The collector would never read it.
                      KeyCase{"another extension", "C:\\exporter\\q.txt", "",
                              {"No metrics file: 'C:\\exporter\\q.txt' does not end in .prom"}},
                      KeyCase{"the extension alone is no name", ".prom", "",
                              {"No metrics file: '.prom' does not end in .prom"}},
                      // Replaced whole, a host file would be lost: said before the
                      // extension, which none of them has.
                      KeyCase{"the ini", "Quorvane.ini", "",
                              {"No metrics file: 'C:\\qv\\Quorvane.ini' is the host's own file 'C:\\qv\\quorvane.ini'"}},
                      KeyCase{"the status file's temporary file", "C:/qv/./quorvane.status.new", "",
                              {"No metrics file: 'C:/qv/./quorvane.status.new' is the host's own file "
                               "'C:\\qv\\quorvane.status.new'"}},
                      // The same file by another name, the file or its temporary one.
                      KeyCase{"a symbolic link to the ini", Prom, "",
                              {"No metrics file: '" + Prom + "' is the host's own file 'C:\\qv\\quorvane.ini'"},
                              [] {
                                  fake::SetFile("C:\\qv\\quorvane.ini", "[Settings]\r\n");
                                  fake::LinkName(Prom, "C:\\qv\\quorvane.ini", fake::LinkKind::Symbolic);
                              }},
                      KeyCase{"its temporary file a hard link of the log", Prom, "",
                              {"No metrics file: '" + Prom + ".new' is the host's own file 'C:\\qv\\quorvane.log'"},
                              [] {
                                  fake::SetFile("C:\\qv\\quorvane.log", "");
                                  fake::LinkName(Prom + ".new", "C:\\qv\\quorvane.log", fake::LinkKind::Hard);
                              }},
                      KeyCase{"relative to its drive's folder", "C:q.prom", "",
                              {"No metrics file: 'C:q.prom' is relative to whatever folder its drive was last in"}},
                      KeyCase{"a port", "C:\\exporter\\com1.prom", "",
                              {"No metrics file: 'C:\\exporter\\com1.prom' is a console or a port"}},
                      // Its temporary file's name would reach 260 characters.
                      KeyCase{"too long for Windows", LongFolder + "\\q.prom", "",
                              {"No metrics file: '" + LongFolder + "\\q.prom' is longer than 255 characters"}}),
    TitleName<KeyCase>);

TEST_F(MetricsFileTest, FailuresAreLoggedOnceUntilAWriteSucceeds) {
    SetSetting("Settings", "MetricsFile", Prom);
    StartMetricsFile();
    fake::Fail("WriteNewFile", os::ERROR_PATH_NOT_FOUND, 1, 2);
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 0);
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 0);
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 1);
    fake::Fail("MoveFileExA", os::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(WriteMetricsFile(ARecord(), {}, true, 5), 0);
    EXPECT_EQ(LogMessages(), (Lines{"Failed to write the metrics file C:\\exporter\\quorvane.prom.new, error code = 3",
                                    "Failed to replace the metrics file C:\\exporter\\quorvane.prom, error code = 3"}));
}

// Both situations give error 5 from the move. Only the folder is lasting, so only it may reach the
// log; a reader lets go sooner or later and would fill the log with noise.
TEST_F(MetricsFileTest, AFolderInTheFilesPlaceIsLoggedAReaderHoldingItIsNot) {
    ReplacedFile file;
    ASSERT_EQ(PrepareReplacedFile(&file, "status file", "C:\\qv\\quorvane.status"), 1);
    // Moves 1 to 3 fail, as many as the tries given to ReplaceWhole. It sleeps 10 ms between tries
    // and not after the last, hence two sleeps for three tries. The fourth move, in the next call,
    // goes through.
    fake::Fail("MoveFileExA", os::ERROR_ACCESS_DENIED, 1, 3);
    EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
    EXPECT_EQ(fake::Calls({"Sleep"}), (Lines{"Sleep 10", "Sleep 10"}));
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(ReplaceWhole(&file, "text", 3), 1);

    fake::RemoveFile("C:\\qv\\quorvane.status");
    fake::AddFolder("C:\\qv\\quorvane.status");
    // No failure is injected here: the double itself refuses to move a file onto a folder. Three
    // failed writes leave one line.
    for (int write = 0; write < 3; ++write) EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
    EXPECT_EQ(LogMessages(), Lines{"Failed to replace the status file C:\\qv\\quorvane.status, error code = 5"});
}

// A program holding the file (its output, say) refuses every replacement
// as a passing reader refuses one: refused for longer than a reader takes
// and the publisher's retry, it is no reader passing, and the stale file is
// said, once until a replacement succeeds; a new holder is said again.
TEST_F(MetricsFileTest, AHolderThatOutlastsTheRetryIsLoggedOnceUntilAReplacementSucceeds) {
    for (uint32_t error : {os::ERROR_ACCESS_DENIED, os::ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(error);
        SetUp();
        ReplacedFile file;
        ASSERT_EQ(PrepareReplacedFile(&file, "metrics file", Prom.c_str()), 1);
        fake::Fail("MoveFileExA", error, 1, 12);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        os::Sleep(HeldReplacementMilliseconds - 100);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        EXPECT_EQ(LogMessages(), Lines{});
        os::Sleep(100);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        const std::string stale = "Failed to replace the metrics file " + Prom + ", error code = " + std::to_string(error);
        EXPECT_EQ(LogMessages(), Lines{stale});
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 1);
        fake::Fail("MoveFileExA", error, 1, 6);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        os::Sleep(HeldReplacementMilliseconds);
        EXPECT_EQ(ReplaceWhole(&file, "text", 3), 0);
        EXPECT_EQ(LogMessages(), (Lines{stale, stale}));
    }
}

TEST_F(MetricsFileTest, TheStopOfTheServiceSaysItIsDownBeforeItsStoppedReport) {
    SetSetting("Settings", "MetricsFile", Prom);
    ConfigureProgram(0);
    // The dispatcher starts the service and then delivers a stop, so RunAsService passes through
    // the whole life of the service before it returns.
    fake::ConnectDispatcher({{"Quorvane"}, {os::SERVICE_CONTROL_STOP}});
    ASSERT_EQ(RunAsService(), 1);
    ExpectContains(fake::FileContent(Prom), {"quorvane_service_up{service=\"Quorvane\"} 0\n",
                                             "quorvane_slot_state{service=\"Quorvane\",slot=\"0\",state=\"empty\"} 1\n",
                                             "quorvane_slot_info{service=\"Quorvane\",slot=\"0\",program=\"p0.exe\"} 1\n"});
    // Replaced right before the stopped report, after the status file.
    Lines order = fake::Calls({"MoveFileExA", "SetServiceStatus"});
    // Walks back to the last report of state 1, which is SERVICE_STOPPED. Afterwards order[stopped
    // - 1] is that report, and the two entries before it are the last moves. Without such a report
    // stopped ends at 0 and the assertion below fails before any index is formed.
    size_t stopped = order.size();
    while (stopped > 0 && order[stopped - 1].rfind("SetServiceStatus state=1 ", 0) != 0) --stopped;
    ASSERT_GE(stopped, 3u);
    // The first 37 characters are the call and its source path; the target and the flags are left
    // out of the comparison.
    EXPECT_EQ(order[stopped - 3].substr(0, 37), "MoveFileExA C:\\qv\\quorvane.status.new");
    EXPECT_EQ(order[stopped - 2], "MoveFileExA C:\\exporter\\quorvane.prom.new C:\\exporter\\quorvane.prom flags=0x1");
    EXPECT_EQ(LogMessages(), Lines{});
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// The stop's last write before its stopped report is left out when the
// status file was written since the last change of a slot: it shows every
// slot as it is. After a change it is made; with a "MetricsFile" always, to
// say that the service is down.
TEST_F(MetricsFileTest, TheStopsLastWriteIsMadeOnlyWhenASlotChangedSinceTheLastOrMetricsAreKept) {
    const auto statusWrites = [] {
        int writes = 0;
        for (const std::string& call : fake::Calls({"MoveFileExA"}))
            writes += call.rfind("MoveFileExA C:\\qv\\quorvane.status.new", 0) == 0 ? 1 : 0;
        return writes;
    };
    // The publisher's first write once the start is quiet: with the clock
    // held, a sleep returns only once the publisher waits again.
    const auto publishedOnce = [] {
        fake::HoldClock(true);
        StartStatusPublisher();
        os::Sleep(1000);
        os::Sleep(1);
    };
    // No "PauseStart": with the clock held, the publisher cannot write the
    // launch before the stop's own write does.
    ConfigureProgram(0, {{"PauseStart", "0"}});
    publishedOnce();
    ASSERT_EQ(statusWrites(), 1);
    FlushStatus();
    EXPECT_EQ(statusWrites(), 1);
    StartProcess(0);
    FlushStatus();
    EXPECT_EQ(statusWrites(), 2);
    EXPECT_NE(fake::FileContent(StatusPath).find("p0.exe"), std::string::npos);
    EndStatusPublisher();
    StopProcess(0);

    SetUp();
    SetSetting("Settings", "MetricsFile", Prom);
    publishedOnce();
    FlushStatus();
    EXPECT_EQ(statusWrites(), 2);
    ExpectContains(fake::FileContent(Prom), {"quorvane_service_up{service=\"Quorvane\"} 0\n"});
    EndStatusPublisher();
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(MetricsFileTest, TheServiceLogsAFolderInTheStatusFilesPlaceOnce) {
    fake::AddFolder("C:\\qv\\quorvane.status");
    ConfigureProgram(0);
    StartStatusPublisher();
    StartProcess(0);
    StopProcess(0);
    EndStatusPublisher();
    // At least two moves must have been tried, or the single log line would prove nothing about
    // repeated failures.
    EXPECT_GE(fake::CallCount("MoveFileExA"), 2);
    EXPECT_EQ(LogMessages(), Lines{"Failed to replace the status file C:\\qv\\quorvane.status, error code = 5"});
}

}  // namespace
