// "-s" through the double: the status file the publisher leaves, read back and
// checked against the processes; what the reader says when nothing can be
// told; and how the publisher writes, coalesces, retries and keeps secrets
// out. Wine cannot show a service process that died while its manager goes on
// reporting it running in a way a test can set up at will, so those cases are
// here: the double's own process stands for the service's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <functional>
#include <string>

#include "admin/admin.h"
#include "config/launch_digest.h"
#include "paths/paths.h"
#include "service/service_runtime.h"
#include "status/status_record.h"
#include "supervisor/publishing/metrics_file.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

const std::string StatusFile = "C:\\qv\\quorvane.status";

StatusRecord ReadRecord() {
    StatusRecord record{};
    EXPECT_TRUE(DecodeStatus(fake::FileContent(StatusFile), &record)) << fake::FileContent(StatusFile);
    return record;
}

uint32_t PidOfSlot(int slot) {
    for (const fake::Process& process : fake::Processes())
        if (process.commandLine == Program(slot)) return process.pid;
    return 0;
}

// The table's service line, then each slot's line up to its state.
Lines TableStart() {
    Lines lines = CrLfLines(fake::StandardOutput(), "table");
    Lines start;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 1) continue;  // the headings
        size_t state = lines[i].find_first_not_of(' ', lines[i].find(' ', lines[i].find_first_not_of(' ')));
        start.push_back(i == 0 ? lines[i] : lines[i].substr(0, lines[i].find(' ', state)));
    }
    return start;
}

class ShowStatusTest : public CoreTest {
protected:
    // Runs the changes with the publisher up, as the service does, and ends
    // it, which writes the file.
    static void Published(const std::function<void()>& changes) {
        StartStatusPublisher();
        changes();
        EndStatusPublisher();
    }

    // Slot 0 runs, slot 1's program ended unnoticed with 3, slot 2's launch
    // failed, slot 3 is not configured.
    static void ThreeSlots() {
        for (int slot : {0, 1, 2}) ConfigureProgram(slot);
        Published([] {
            fake::Fail("CreateProcessA", os::ERROR_FILE_NOT_FOUND, 3);
            for (int slot = 0; slot < 4; ++slot) StartProcess(slot);
            fake::EndProcess(PidOfSlot(1), 3);
        });
    }

    static int Show(const char* form) {
        fake::ClearCalls();
        return ShowStatus("Quorvane", form);
    }

    // What the last Show printed, standard output gathering all of them.
    static std::string ShownBy(const char* form, int* status) {
        size_t before = fake::StandardOutput().size();
        *status = Show(form);
        return fake::StandardOutput().substr(before);
    }
};

TEST_F(ShowStatusTest, EachFormShowsRunningEndedAndEmptySlots) {
    ThreeSlots();
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    fake::SetUtcOffset(-90);
    const std::string pid0 = std::to_string(PidOfSlot(0)), pid1 = std::to_string(PidOfSlot(1));
    // What slot 0's program uses, with a process it started: "-s" holds no
    // handle to the service's job, so it sums the program and what descends
    // from it. An ended program's figures are not shown.
    fake::SetFigures(PidOfSlot(0), {.pagefileUsage = 52428800, .workingSetSize = 60000000, .cpuTime = 12500000});
    const uint32_t child = fake::SpawnChild(PidOfSlot(0));
    fake::SetFigures(child, {.pagefileUsage = 1048576, .cpuTime = 2500000});
    fake::SetFigures(PidOfSlot(1), {.pagefileUsage = 999, .cpuTime = 999});

    EXPECT_EQ(Show("json"), 2);
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA"}), Lines{});
    // Nothing runs while the reader reads: its now is the clock's.
    std::string json = fake::StandardOutput();
    size_t at = json.find("\"uptimeMs\": ") + 12;
    size_t digits = json.find(',', at) - at;
    EXPECT_EQ(json.substr(at, digits), std::to_string(fake::Now() - fake::ProcessById(PidOfSlot(0))->createdAt));
    json.replace(at, digits, "UPTIME");
    // Each slot shows the digest that its launch recorded: the INI's, unchanged since.
    size_t digest = 0;
    for (int slot : {0, 1, 2}) {
        digest = json.find("\"launchDigest\": \"", digest) + 17;
        EXPECT_EQ(json.substr(digest, 64), ReadSlotLaunchDigest(slot).digest) << slot;
        json.replace(digest, 64, "DIGEST");
    }
    EXPECT_EQ(json,
              "{\"service\": {\"name\": \"Quorvane\", \"state\": \"RUNNING\", \"pid\": 900, \"up\": true, \"healthy\": false},\r\n"
              " \"slots\": [\r\n"
              "  {\"slot\": 0, \"state\": \"running\", \"healthy\": true, \"why\": null, \"pid\": " + pid0 + ", \"started\": \"2011-12-31T14:30:00-01:30\", "
              "\"uptimeMs\": UPTIME, \"restarts\": 0, \"lastExitCode\": null, \"nextLaunchInMs\": null, \"readyMs\": null, "
              "\"nextPlannedRestart\": null, \"plannedRestarts\": 0, \"memoryRestarts\": 0, \"memoryBytes\": 53477376, "
              "\"memoryCapped\": false, \"cpuSeconds\": 1.5, \"launchDigest\": \"DIGEST\", \"commandLine\": \"C:\\\\bin\\\\p0.exe\"},\r\n"
              "  {\"slot\": 1, \"state\": \"ended\", \"healthy\": false, \"why\": \"its program has ended and has not been launched again\", \"pid\": " + pid1 + ", \"started\": \"2011-12-31T14:30:00-01:30\", "
              "\"uptimeMs\": null, \"restarts\": 0, \"lastExitCode\": 3, \"nextLaunchInMs\": null, \"readyMs\": null, "
              "\"nextPlannedRestart\": null, \"plannedRestarts\": 0, \"memoryRestarts\": 0, \"memoryBytes\": null, "
              "\"memoryCapped\": false, \"cpuSeconds\": null, \"launchDigest\": \"DIGEST\", \"commandLine\": \"C:\\\\bin\\\\p1.exe\"},\r\n"
              "  {\"slot\": 2, \"state\": \"empty\", \"healthy\": false, \"why\": \"no program runs in it and none is due to be launched\", \"pid\": null, \"started\": null, \"uptimeMs\": null, "
              "\"restarts\": 0, \"lastExitCode\": null, \"nextLaunchInMs\": null, \"readyMs\": null, \"nextPlannedRestart\": null, \"plannedRestarts\": 0, "
              "\"memoryRestarts\": 0, \"memoryBytes\": null, \"memoryCapped\": false, \"cpuSeconds\": null, \"launchDigest\": \"DIGEST\", \"commandLine\": \"C:\\\\bin\\\\p2.exe\"}\r\n"
              " ]}\r\n");
    // Only the rights to connect and to query, and every handle closed again.
    // The look at the running processes is taken on a thread of its own
    // while the manager answers, so it is checked apart: once, after the
    // status file was read, and waited for before the slots are looked at.
    Lines actions = Actions();
    auto listing = std::find(actions.begin(), actions.end(), "GetRunningProcesses");
    ASSERT_NE(listing, actions.end());
    EXPECT_GT(listing - actions.begin(), 1) << "the look began before the status file was read";
    actions.erase(listing);
    auto waited = std::find_if(actions.begin(), actions.end(),
                               [](const std::string& a) { return a.rfind("WaitForSingleObject own thread ", 0) == 0; });
    ASSERT_NE(waited, actions.end());
    const std::string lister = waited->substr(std::strlen("WaitForSingleObject "), waited->find(" ms=") - std::strlen("WaitForSingleObject "));
    EXPECT_EQ(actions, (Lines{// Every slot's command line from one read of the INI, which the
                              // double makes of its profile store (in a run of the program,
                              // the one that gave the service's name).
                              "ReadWholeFile C:\\qv\\quorvane.ini", "ReadWholeFile C:\\qv\\quorvane.status",
                              "OpenSCManagerA machine=(null) database=(null) access=0x1",
                              "OpenServiceA Quorvane access=0x4", "QueryServiceStatusEx Quorvane",
                              "CloseServiceHandle service Quorvane", "CloseServiceHandle manager",
                              "WaitForSingleObject " + lister + " ms=4294967295", "CloseHandle " + lister,
                              // The figures come from that one look: only the program
                              // that is not running is opened, for its exit code.
                              "OpenProcess pid=" + pid1 + " access=0x1000 inherit=0", "GetExitCodeProcess pid=" + pid1,
                              "CloseHandle process " + pid1 + " opened"}));
    EXPECT_EQ(fake::OpenHandleCount(), 4);  // the service's own two programs

    SetUp();  // only the console is looked at below
    ThreeSlots();
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    EXPECT_EQ(Show(nullptr), 2);
    EXPECT_EQ(TableStart(), (Lines{"Service Quorvane: RUNNING, process 900", "   0 running", "   1 ended", "   2 empty"}));

    EXPECT_EQ(Show("prom"), 2);
    std::string prom = fake::StandardOutput();
    ExpectContains(prom, {"quorvane_service_up{service=\"Quorvane\"} 1\n",
                         "quorvane_slot_up{service=\"Quorvane\",slot=\"0\"} 1\n",
                         "quorvane_slot_up{service=\"Quorvane\",slot=\"1\"} 0\n",
                         "quorvane_slot_last_exit_code{service=\"Quorvane\",slot=\"1\"} 3\n",
                         "quorvane_slot_start_time_seconds{service=\"Quorvane\",slot=\"0\"} 1325347200\n"});
    // The service's own entry only: the reader adds none.
    EXPECT_EQ(LogMessages(), Lines{"Failed to start program 'C:\\bin\\p2.exe', error code = 2"});
}

// The lines of a Prometheus text that give each slot's state.
Lines SlotStates(const std::string& prom) {
    Lines states;
    for (size_t at = 0, end; (end = prom.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = prom.substr(at, end - at);
        if (line.rfind("quorvane_slot_state{", 0) == 0 && line.size() > 2 && line.compare(line.size() - 2, 2, " 1") == 0)
            states.push_back(line);
    }
    return states;
}

// Without the watch nothing in the service notices the end of a slot with
// "Restart" no: the MetricsFile decides as "-s" does, from a look at each
// recorded program and the slot's "DoneExitCodes" and "Restart".
TEST_F(ShowStatusTest, TheMetricsFileShowsEachSlotInTheStateThatDashSShows) {
    const std::string prom = "C:\\exporter\\quorvane.prom";
    SetSetting("Settings", "MetricsFile", prom);
    ConfigureProgram(0);
    ConfigureProgram(1);
    ConfigureProgram(2, {{"DoneExitCodes", "3"}});
    ConfigureProgram(3);
    Published([] {
        for (int slot = 0; slot < 4; ++slot) StartProcess(slot);
        fake::EndProcess(PidOfSlot(0), 0);
        fake::EndProcess(PidOfSlot(1), 3);
        fake::EndProcess(PidOfSlot(2), 3);
    });
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    int status = 0;
    Lines shown = SlotStates(ShownBy("prom", &status));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(shown, (Lines{"quorvane_slot_state{service=\"Quorvane\",slot=\"0\",state=\"done\"} 1",
                            "quorvane_slot_state{service=\"Quorvane\",slot=\"1\",state=\"ended\"} 1",
                            "quorvane_slot_state{service=\"Quorvane\",slot=\"2\",state=\"done\"} 1",
                            "quorvane_slot_state{service=\"Quorvane\",slot=\"3\",state=\"running\"} 1"}));
    // What the publisher writes of that record while the service runs.
    ASSERT_EQ(WriteMetricsFile(ReadRecord(), {}, true, 5), 1);
    EXPECT_EQ(SlotStates(fake::FileContent(prom)), shown);
}

TEST_F(ShowStatusTest, WithoutTheListOfProcessesEachIsOpened) {
    ThreeSlots();
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    fake::Fail("GetRunningProcesses", 1);
    EXPECT_EQ(Show(nullptr), 2);
    EXPECT_EQ(TableStart(), (Lines{"Service Quorvane: RUNNING, process 900", "   0 running", "   1 ended", "   2 empty"}));
    Lines opened = fake::Calls({"OpenProcess"});
    EXPECT_EQ(opened.size(), 3u);  // the service's process and both programs
    EXPECT_EQ(fake::OpenHandleCount(), 4);
    EXPECT_NE(fake::StandardOutput().find(" 3 "), std::string::npos) << fake::StandardOutput();
}

TEST_F(ShowStatusTest, ZeroOnlyWhenTheServiceRunsAndEverySlotRuns) {
    ConfigureProgram(0);
    ConfigureProgram(5, {{"Restart", "Y"}});
    Published([] {
        StartProcess(0);
        StartProcess(5);
        // A relaunch counts, whatever made it.
        RestartProcess(5);
    });
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    EXPECT_EQ(Show("json"), 0);
    EXPECT_NE(fake::StandardOutput().find("{\"slot\": 5, \"state\": \"running\""), std::string::npos);
    EXPECT_NE(fake::StandardOutput().find("\"restarts\": 1, \"lastExitCode\": 0"), std::string::npos)
        << fake::StandardOutput();
    fake::AddService("Quorvane", {.running = true, .processId = fake::OwnProcessId});
    fake::AddService("Quorvane", {.running = false});
    EXPECT_EQ(Show(nullptr), 3);
}

// The stop marked the slot stopping, then gave it back to its program: the
// file holds what the record holds once the stop has let go of the slot.
TEST_F(ShowStatusTest, AProgramThatAStopCannotEndIsRecordedRunningAgain) {
    ConfigureProgram(0);
    Published([] {
        StartProcess(0);
        fake::Fail("TerminateProcess", os::ERROR_ACCESS_DENIED);
        StopProcess(0);
    });
    EXPECT_EQ(LogMessages(), Lines{"Failed to end process 0, error code = 5"});
    StatusRecord record = ReadRecord();
    ASSERT_EQ(record.slots.size(), 1u);
    EXPECT_EQ(record.slots[0].state, RecordedState::Running);
    EXPECT_EQ(record.slots[0].pid, PidOfSlot(0));
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    EXPECT_EQ(Show("json"), 0);
    EXPECT_NE(fake::StandardOutput().find("{\"slot\": 0, \"state\": \"running\", \"healthy\": true, \"why\": null, \"pid\": " +
                                          std::to_string(PidOfSlot(0))),
              std::string::npos)
        << fake::StandardOutput();
}

TEST_F(ShowStatusTest, AGoneServiceProcessLeavesOrphanedProgramsAndExitThree) {
    ThreeSlots();
    // The manager still reports the service running with the old id, as
    // Wine's does after the service's process was killed.
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    fake::SetOwnProcessId(950);
    EXPECT_EQ(Show(nullptr), 3);
    EXPECT_EQ(TableStart(),
              (Lines{"Service Quorvane: RUNNING, but its process 900 is gone", "   0 orphaned", "   1 ended", "   2 empty"}));
}

TEST_F(ShowStatusTest, AReusedProcessIdIsNotTheRecordedProgram) {
    ConfigureProgram(0);
    Published([] { StartProcess(0); });
    // The same id, another creation time: a new process under an old number.
    StatusRecord record = ReadRecord();
    ASSERT_EQ(record.slots.size(), 1u);
    record.slots[0].launchTime += 1;
    fake::SetFile(StatusFile, EncodeStatus(record));
    fake::AddService("Quorvane", {.processId = fake::OwnProcessId});
    EXPECT_EQ(Show(nullptr), 2);
    EXPECT_EQ(TableStart(), (Lines{"Service Quorvane: RUNNING, process 900", "   0 ended"}));
}

void Running() { fake::AddService("Quorvane", {.processId = fake::OwnProcessId}); }

TEST_F(ShowStatusTest, SlotsTheIniConfiguresShowAsEmptyUntilLaunched) {
    ConfigureProgram(0);
    Published([] { StartProcess(0); });
    // Added to the INI while the service runs, or never launched.
    ConfigureSlot(3, "\"C:\\Program Files\\Agent\\agent.exe\" --token=s3cret");
    ConfigureSlot(4, "nope");  // 4 characters: not configured
    Running();
    EXPECT_EQ(Show(nullptr), 2);
    EXPECT_EQ(TableStart(), (Lines{"Service Quorvane: RUNNING, process 900", "   0 running", "   3 empty"}));
    int status = 0;
    std::string prom = ShownBy("prom", &status);
    EXPECT_EQ(status, 2);
    ExpectContains(prom, {"quorvane_slot_info{service=\"Quorvane\",slot=\"0\",program=\"p0.exe\"} 1\n",
                         "quorvane_slot_info{service=\"Quorvane\",slot=\"3\",program=\"agent.exe\"} 1\n",
                         "quorvane_slot_state{service=\"Quorvane\",slot=\"3\",state=\"empty\"} 1\n",
                         "quorvane_slot_state{service=\"Quorvane\",slot=\"3\",state=\"running\"} 0\n",
                         "quorvane_slot_up{service=\"Quorvane\",slot=\"3\"} 0\n"});
    EXPECT_EQ(prom.find("s3cret"), std::string::npos);
    EXPECT_EQ(prom.find("slot=\"4\""), std::string::npos);
    // A file written after a launch that read no INI at all knows no slot.
    fake::SetFile(StatusFile, EncodeStatus(StatusRecord{fake::OwnProcessId, 129698208000000000ull, 1, {}}));
    std::string json = ShownBy("json", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(json.find("{\"slot\": 0, \"state\": \"empty\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"slot\": 3, \"state\": \"empty\""), std::string::npos) << json;
    EXPECT_EQ(fake::StandardError(), "");
}

// The INI's own text, read once, answers as each slot's lookup would: names
// in any case and blanks around them, the first section of a name, quotes
// around a whole value dropped, a line without '=' hiding a later setting,
// an edit before "-s" seen. A text the reader leaves to the platform (past
// ASCII in UTF-8) is looked up key by key.
TEST_F(ShowStatusTest, SlotsConfiguredInTheIniTextAreReadAsTheLookupWouldReadThem) {
    ConfigureProgram(0);
    Published([] { StartProcess(0); });
    Running();
    fake::SetFile(TestIniPath,
                  "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n"
                  "[ process3 ]\r\n  COMMANDLINE =  \"C:\\bin\\p3.exe\"  \r\n"
                  "[Process4]\r\nCommandLine\r\nCommandLine=C:\\bin\\p4.exe\r\n"
                  "[Process5]\r\nPauseEnd=1\r\n[PROCESS5]\r\nCommandLine=C:\\bin\\p5.exe\r\n"
                  "[Process6]\r\nCommandLine='abcd'\r\n"
                  "[Process7]\r\nCommandLine=\"abcde\"\r\n");
    EXPECT_EQ(Show(nullptr), 2);
    EXPECT_EQ(TableStart(),
              (Lines{"Service Quorvane: RUNNING, process 900", "   0 running", "   3 empty", "   7 empty"}));
    EXPECT_EQ(fake::CallCount("GetPrivateProfileStringA"), 0);

    // The program's own run: the service's name from the same one read.
    fake::AddService("QvNamed", {.processId = fake::OwnProcessId});
    fake::SetFile(TestIniPath, "[settings]\r\nservicename = QvNamed\r\n[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n");
    fake::ClearCalls();
    EXPECT_EQ(RunProgram({"-s"}), 0);
    EXPECT_EQ(fake::Calls({"GetPrivateProfileStringA", "GetPrivateProfileSectionA"}), Lines{});
    EXPECT_EQ(fake::CallCount("ReadWholeFile"), 2);  // the INI and the status file
    EXPECT_NE(fake::StandardOutput().find("Service QvNamed: RUNNING"), std::string::npos);

    fake::SetFile(TestIniPath, "\xEF\xBB\xBF[Process0]\r\nCommandLine=C:\\bin\\p0.exe \xC3\xA9\r\n");
    EXPECT_EQ(Show(nullptr), 0);
    EXPECT_EQ(fake::CallCount("GetPrivateProfileStringA"), 128);  // every "CommandLine" and "MetricsFile"
}

// A stop under way whose process was killed: the table says it is gone,
// whatever state the manager still reports.
TEST_F(ShowStatusTest, AGoneProcessIsNeverNamedAliveWhileAStopIsPending) {
    for (auto [pid, line] : {std::pair<uint32_t, std::string>{4242, "but its process 4242 is gone"},
                             {fake::OwnProcessId, "process 900"}}) {
        SetUp();
        fake::AddService("Quorvane", {.stopPendingPolls = 100, .processId = pid});
        ASSERT_EQ(KillService("Quorvane"), 1);
        EXPECT_EQ(Show(nullptr), 3);
        EXPECT_EQ(TableStart(), Lines{"Service Quorvane: STOP_PENDING, " + line});
    }
}

TEST_F(ShowStatusTest, AnIniThatCannotBeReadIsSaidAndTheStatusFileShown) {
    ConfigureProgram(0);
    Published([] { StartProcess(0); });
    ConfigureProgram(3);
    fake::SetFile(TestIniPath, "[Process3]\r\nCommandLine=C:\\bin\\p3.exe\r\n");
    Running();
    fake::Fail("ReadWholeFile", os::ERROR_ACCESS_DENIED);  // the INI's read is the first
    EXPECT_EQ(Show(nullptr), 0);
    EXPECT_EQ(TableStart(), (Lines{"Service Quorvane: RUNNING, process 900", "   0 running"}));
    EXPECT_EQ(fake::StandardError(),
              "Cannot read the INI C:\\qv\\quorvane.ini, error code = 5: only the slots of the status file are shown\r\n");
    EXPECT_EQ(fake::CallCount("GetPrivateProfileStringA"), 0);
}

TEST_F(ShowStatusTest, TheTableFitsTheConsoleAndIsCutNowhereElse) {
    ConfigureSlot(0, "C:\\bin\\p0.exe " + std::string(150, 'a'));
    Published([] { StartProcess(0); });
    Running();
    int status = 0;
    EXPECT_NE(ShownBy(nullptr, &status).find(std::string(150, 'a') + "\r\n"), std::string::npos);
    EXPECT_EQ(status, 0);
    fake::SetOutputConsole(80);
    Lines lines = CrLfLines(ShownBy(nullptr, &status), "table");
    ASSERT_EQ(lines.size(), 3u);
    // One column short of the window, which would wrap a full line by itself.
    EXPECT_EQ(lines[2].size(), 79u);
    EXPECT_EQ(lines[2].substr(76), "...");
}

struct Untold {
    const char* title;
    std::function<void()> setup;
    const char* form;
    int status;
    std::string said;      // on standard error
    std::string printed;   // on standard output
};

class ShowStatusUntold : public CoreTest, public ::testing::WithParamInterface<Untold> {};

const std::string RunningLine = "Service Quorvane: RUNNING, process 900\r\n";


// The Prometheus text of a service that is down and tells no slot.
std::string ServiceDownProm() {
    return "# HELP quorvane_service_up Whether the service runs (1) or not (0).\n"
           "# TYPE quorvane_service_up gauge\nquorvane_service_up{service=\"Quorvane\"} 0\n"
           "# HELP quorvane_build_info The version of Quorvane that tells the status, as a label; always 1.\n"
           "# TYPE quorvane_build_info gauge\nquorvane_build_info{service=\"Quorvane\",version=\"" QUORVANE_TEST_VERSION "\"} 1\n"
           "# HELP quorvane_status_time_seconds When the service last published its status, in seconds since 1970 (UTC).\n"
           "# TYPE quorvane_status_time_seconds gauge\n"
           "# HELP quorvane_slot_info The file name of the slot's program, as a label; always 1.\n"
           "# TYPE quorvane_slot_info gauge\n"
           "# HELP quorvane_slot_state The slot's state: 1 for the state it is in, 0 for the others.\n"
           "# TYPE quorvane_slot_state gauge\n"
           "# HELP quorvane_slot_up Whether the slot's program runs under the service (1) or not (0).\n"
           "# TYPE quorvane_slot_up gauge\n"
           "# HELP quorvane_slot_healthy Whether the slot counts as healthy (1: running, starting or done) or keeps -s from exiting 0 (0).\n"
           "# TYPE quorvane_slot_healthy gauge\n"
           "# HELP quorvane_slot_restarts_total Launches into the slot after its first since the service started.\n"
           "# TYPE quorvane_slot_restarts_total counter\n"
           "# HELP quorvane_slot_last_exit_code Exit code of the last program of the slot that ended.\n"
           "# TYPE quorvane_slot_last_exit_code gauge\n"
           "# HELP quorvane_slot_start_time_seconds Launch time of the slot's program, in seconds since 1970 (UTC).\n"
           "# TYPE quorvane_slot_start_time_seconds gauge\n"
           "# HELP quorvane_slot_ready_seconds Seconds from the launch of the slot's program until it was ready.\n"
           "# TYPE quorvane_slot_ready_seconds gauge\n"
           "# HELP quorvane_slot_memory_restarts_total Restarts of the slot's program above its memory mark (RestartAboveMemory) since the service started.\n"
           "# TYPE quorvane_slot_memory_restarts_total counter\n"
           "# HELP quorvane_slot_memory_bytes Commit charge of the slot's program, summed over the processes of its job, in bytes.\n"
           "# TYPE quorvane_slot_memory_bytes gauge\n"
           "# HELP quorvane_slot_cpu_seconds_total CPU seconds used by the slot's program (and by its job's processes) since its launch.\n"
           "# TYPE quorvane_slot_cpu_seconds_total counter\n";
}

void RunningWithFile() {
    Running();
    fake::SetFile(StatusFile, EncodeStatus(StatusRecord{fake::OwnProcessId, 129698208000000000ull, 1, {}}));
}

// The metrics file is replaced with the status file: one left behind by
// more than the service's retry (a program holding it, say) is said, as is
// one the service never wrote; one written with the status file is not.
TEST_F(ShowStatusTest, SaysAMetricsFileOlderThanTheStatusFile) {
    struct Case {
        const char* title;
        bool written;
        uint64_t statusLater;  // seconds after the metrics file's write
        std::string said;
    };
    const std::string Prom = "C:\\exporter\\q.prom";
    for (const Case& c : {Case{"written with it", true, 1, ""},
                          Case{"a minute older", true, 60,
                               "The metrics file " + Prom +
                                   " is 60 s older than the status file: the service has not replaced it\r\n"},
                          Case{"missing", false, 0,
                               "The metrics file " + Prom + " is missing: the service has not written it\r\n"}}) {
        SCOPED_TRACE(c.title);
        SetUp();
        SetSetting("Settings", "MetricsFile", Prom);
        Running();
        // Both written at the clock's 0; the status file says when it was.
        if (c.written) fake::SetFile(Prom, "");
        fake::SetFile(StatusFile, EncodeStatus(StatusRecord{fake::OwnProcessId, 129698208000000000ull,
                                                            129698208000000000ull + c.statusLater * 10000000ull, {}}));
        ShowStatus("Quorvane", "json");
        EXPECT_EQ(fake::StandardError(), c.said);
    }
}

TEST_P(ShowStatusUntold, SaysWhyOnStandardErrorAndNeverLogs) {
    const Untold& c = GetParam();
    c.setup();
    EXPECT_EQ(ShowStatus("Quorvane", c.form), c.status);
    EXPECT_EQ(fake::StandardError(), c.said);
    EXPECT_EQ(fake::StandardOutput(), c.printed);
    // The JSON's health is the exit status's.
    if (c.form != nullptr && std::string(c.form) == "json" && !c.printed.empty()) {
        EXPECT_NE(c.printed.find(c.status == 0 ? "\"healthy\": true}" : "\"healthy\": false}"), std::string::npos);
    }
    EXPECT_EQ(fake::FileContent(LogPath), "");
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowStatusUntold,
    ::testing::Values(
        Untold{"not installed", [] {}, nullptr, 1, "Service Quorvane is not installed\r\n", ""},
        Untold{"no access to the manager", [] { Running(); fake::Fail("OpenSCManagerA", os::ERROR_ACCESS_DENIED); },
               nullptr, 1, "OpenSCManager failed, error code = 5\r\n", ""},
        Untold{"no access to the service", [] { Running(); fake::Fail("OpenServiceA", os::ERROR_ACCESS_DENIED); },
               nullptr, 1, "OpenService failed, error code = 5\r\n", ""},
        Untold{"the query fails", [] { Running(); fake::Fail("QueryServiceStatusEx", os::ERROR_INVALID_HANDLE); },
               "json", 1, "QueryServiceStatusEx failed, error code = 6\r\n", ""},
        Untold{"no file, running", Running, nullptr, 1,
               "No status file C:\\qv\\quorvane.status: the service has not run since it was installed\r\n", RunningLine},
        Untold{"no file, stopped", [] { fake::AddService("Quorvane", {.running = false}); }, "prom", 3,
               "No status file C:\\qv\\quorvane.status: the service has not run since it was installed\r\n",
               ServiceDownProm()},
        // A monitor that reads an empty text as healthy meets a service that is down.
        Untold{"not installed, json", [] {}, "json", 1, "Service Quorvane is not installed\r\n",
               "{\"service\": {\"name\": \"Quorvane\", \"state\": \"not-installed\", \"pid\": null, \"up\": false, \"healthy\": false},\r\n"
               " \"slots\": []}\r\n"},
        Untold{"not installed, prom", [] {}, "prom", 1, "Service Quorvane is not installed\r\n", ServiceDownProm()},
        Untold{"a foreign file", [] { Running(); fake::SetFile(StatusFile, "[Settings]\r\nServiceName=Quorvane\r\n"); },
               "json", 1, "The status file C:\\qv\\quorvane.status is not one that this Quorvane wrote\r\n",
               "{\"service\": {\"name\": \"Quorvane\", \"state\": \"RUNNING\", \"pid\": 900, \"up\": true, \"healthy\": false},\r\n"
               " \"slots\": null}\r\n"},
        Untold{"a file that cannot be read", [] { RunningWithFile(); fake::Fail("ReadWholeFile", os::ERROR_ACCESS_DENIED, 2, 3); },
               nullptr, 1, "Cannot read the status file C:\\qv\\quorvane.status, error code = 5\r\n", RunningLine},
        Untold{"a read that fails twice is tried again",
               [] { RunningWithFile(); fake::Fail("ReadWholeFile", os::ERROR_SHARING_VIOLATION, 2, 2); }, nullptr, 0,
               "", RunningLine + "No slot is configured or holds a program.\r\n"},
        Untold{"a path too long for Windows",
               [] {
                   Running();
                   std::snprintf(StatusPath, TextRoom, "C:\\%s.status", std::string(250, 'd').c_str());
               },
               nullptr, 1, "The status file's path is too long for Windows (at most 259 characters): no status is kept\r\n",
               RunningLine},
        Untold{"an unknown form", Running, "xml", 1, "Unknown form 'xml': use -s, -s json or -s prom\r\n", ""}),
    TitleName<Untold>);

class PublisherTest : public CoreTest {};

TEST_F(PublisherTest, TheStopOfTheServiceLeavesEverySlotEmptyBeforeItIsReported) {
    ConfigureProgram(0);
    ConfigureProgram(2);
    fake::ConnectDispatcher({{"Quorvane"}, {os::SERVICE_CONTROL_STOP}});
    ASSERT_EQ(RunAsService(), 1);
    StatusRecord record = ReadRecord();
    EXPECT_EQ(record.servicePid, fake::OwnProcessId);
    ASSERT_EQ(record.slots.size(), 2u);
    for (const SlotEntry& entry : record.slots) {
        EXPECT_EQ(entry.state, RecordedState::Empty) << entry.slot;
        EXPECT_EQ(entry.pid, 0u);
        EXPECT_EQ(entry.launchCount, 1u);
        EXPECT_TRUE(entry.exited);
        EXPECT_EQ(entry.commandLine, Program(entry.slot));
    }
    // A write right before the stopped report.
    Lines order = fake::Calls({"MoveFileExA", "SetServiceStatus"});
    size_t stopped = order.size();
    while (stopped > 0 && order[stopped - 1].rfind("SetServiceStatus state=1 ", 0) != 0) --stopped;
    ASSERT_GE(stopped, 2u);
    EXPECT_EQ(order[stopped - 2].substr(0, 11), "MoveFileExA");
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(PublisherTest, ManyChangesMakeFewWrites) {
    for (int slot = 0; slot < SlotCount; ++slot) ConfigureProgram(slot, {{"PauseStart", "0"}});
    fake::ConnectDispatcher({{"Quorvane"}, {}});
    ASSERT_EQ(RunAsService(), 1);
    StatusRecord record = ReadRecord();
    ASSERT_EQ(record.slots.size(), 127u);
    for (const SlotEntry& entry : record.slots) EXPECT_EQ(entry.state, RecordedState::Running) << entry.slot;
    // Two changes per launch; the writes come at quiet moments only.
    EXPECT_LE(fake::CallCount("WriteNewFile"), 4);
    EXPECT_EQ(fake::CallCount("WriteNewFile"), fake::CallCount("MoveFileExA"));
    EXPECT_EQ(fake::Calls({"MoveFileExA"}).back(),
              "MoveFileExA C:\\qv\\quorvane.status.new C:\\qv\\quorvane.status flags=0x1");
}

TEST_F(PublisherTest, AReplacementRefusedWhileAReaderHoldsTheFileIsRetriedUnlogged) {
    for (uint32_t error : {os::ERROR_ACCESS_DENIED, os::ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(error);
        SetUp();
        ConfigureProgram(0);
        // More than a write of the publisher tries; the last write of the run
        // tries longer, so the refusals are used up however the publisher's
        // writes fell among them.
        fake::Fail("MoveFileExA", error, 1, 12);
        StartStatusPublisher();
        StartProcess(0);
        EndStatusPublisher();
        EXPECT_EQ(ReadRecord().slots.size(), 1u);
        EXPECT_EQ(LogMessages(), Lines{});
        EXPECT_GE(fake::CallCount("MoveFileExA"), 13);
        EXPECT_EQ(fake::Calls({"MoveFileExA"})[0],
                  "MoveFileExA C:\\qv\\quorvane.status.new C:\\qv\\quorvane.status flags=0x1 => error " +
                      std::to_string(error));
        // A pause after every refused move but the last of a write that gave
        // up, and the publisher's writes give up at most twice here.
        EXPECT_GE(fake::Calls({"Sleep"}).size(), 10u);
        EXPECT_LE(fake::Calls({"Sleep"}).size(), 12u);
        for (const std::string& pause : fake::Calls({"Sleep"})) EXPECT_EQ(pause, "Sleep 10");
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

TEST_F(PublisherTest, OtherFailuresAreLoggedOnceUntilAWriteSucceeds) {
    ConfigureProgram(0);
    fake::Fail("WriteNewFile", os::ERROR_PATH_NOT_FOUND, 1, 1000);
    StartStatusPublisher();
    StartProcess(0);
    FlushStatus();
    StopProcess(0);
    EndStatusPublisher();
    EXPECT_GE(fake::CallCount("WriteNewFile"), 2);
    EXPECT_EQ(LogMessages(), Lines{"Failed to write the status file C:\\qv\\quorvane.status.new, error code = 3"});

    SetUp();
    ConfigureProgram(0);
    fake::Fail("MoveFileExA", os::ERROR_PATH_NOT_FOUND, 1, 1);
    StartStatusPublisher();
    StartProcess(0);
    FlushStatus();
    FlushStatus();
    EndStatusPublisher();
    EXPECT_EQ(LogMessages(), Lines{"Failed to replace the status file C:\\qv\\quorvane.status, error code = 3"});
    EXPECT_EQ(ReadRecord().slots.size(), 1u);
}

TEST_F(PublisherTest, TheFileHoldsTheCommandLineAndNoOtherSetting) {
    ConfigureSlot(0, "C:\\bin\\agent.exe --port 8080",
                  {{"UserName", "alice"}, {"Password", "s3cret-Pw"}, {"Domain", "CORPDOM"}, {"WorkingDir", "C:\\wdir"}});
    ConfigureSlot(1, "C:\\bin\\other.exe", {{"UserName", "bob"}, {"Password", "0ther-Secret"}});
    fake::Fail("LogonUserA", os::ERROR_LOGON_FAILURE, 2);
    StartStatusPublisher();
    StartProcess(0);
    StartProcess(1);
    EndStatusPublisher();
    std::string file = fake::FileContent(StatusFile);
    EXPECT_NE(file.find("C:\\bin\\agent.exe --port 8080"), std::string::npos) << file;
    EXPECT_NE(file.find("C:\\bin\\other.exe"), std::string::npos) << file;
    for (const char* secret : {"alice", "s3cret", "CORPDOM", "wdir", "bob", "0ther"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

TEST_F(PublisherTest, APathTooLongForTheTemporaryFilePublishesNothing) {
    // 256 characters: the temporary file's name would reach 260.
    std::snprintf(StatusPath, TextRoom, "C:\\%s.status", std::string(246, 'd').c_str());
    ConfigureProgram(0);
    StartStatusPublisher();
    StartProcess(0);
    FlushStatus();
    EndStatusPublisher();
    EXPECT_EQ(fake::CallCount("WriteNewFile"), 0);
    EXPECT_EQ(fake::CallCount("CreateThread"), 0);
    EXPECT_EQ(LogMessages(), Lines{"No status file: its path would be longer than 255 characters"});
}

TEST_F(PublisherTest, NothingIsPublishedOutsideTheService) {
    ConfigureProgram(0);
    StartProcess(0);
    StopProcess(0);
    FlushStatus();
    EndStatusPublisher();
    EXPECT_FALSE(fake::FileExists(StatusFile));
    // Nothing woken: no publisher runs, and no pause waits for the stop to end it.
    EXPECT_EQ(fake::CallCount("SetEvent"), 0);
}

}  // namespace
