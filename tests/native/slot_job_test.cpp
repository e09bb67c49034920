// "KillTree": the job of a slot's program from its launch to the slot's
// emptying, what it ends and what it cannot, each of its calls failing in
// turn, and the slot without the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

const Keys KillTree = {{"KillTree", "Yes"}};

std::string Pid(const fake::Process& p) { return std::to_string(p.pid); }
std::string Tid(const fake::Process& p) { return std::to_string(p.tid); }

bool Ended(uint32_t pid) { return fake::ProcessById(pid)->state == fake::ProcessState::Ended; }

// Where the first line starting with prefix is in lines; lines.size() when none is.
size_t IndexOf(const Lines& lines, const std::string& prefix) {
    auto found = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return static_cast<size_t>(found - lines.begin());
}

class SlotJobTest : public CoreTest {
protected:
    static fake::Process Launch(int slot, const Keys& keys = KillTree) {
        ConfigureProgram(slot, keys);
        EXPECT_EQ(StartProcess(slot), 1);
        return fake::Processes().back();
    }
};

TEST_F(SlotJobTest, TheProgramStartsSuspendedEntersItsJobAndTheStopEndsTheWholeJob) {
    ConfigureProgram(2, KillTree);
    ASSERT_EQ(StartProcess(2), 1);
    fake::Process p = fake::Processes().back();
    EXPECT_EQ(Actions(),
              (Lines{"CreateProcessA cmd=C:\\bin\\p2.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 priority=0x24",
                     "CreateJobObjectA", "SetInformationJobObject job 1 limits=0x2000",
                     "AssignProcessToJobObject job 1 pid=" + Pid(p), "ResumeThread tid=" + Tid(p),
                     "WaitForSingleObject event ms=100"}));
    p = *fake::ProcessById(p.pid);
    EXPECT_FALSE(p.suspended);
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(ReadSlot(2).job, p.job);
    EXPECT_EQ(fake::JobLimits(p.job), os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    uint32_t child = fake::SpawnChild(p.pid);
    uint32_t grandchild = fake::SpawnChild(child);

    fake::ClearCalls();
    StopProcess(2);
    EXPECT_EQ(Actions(), (Lines{"PostThreadMessageA tid=" + Tid(p) + " msg=0x12 w=0 l=0",
                                "WaitForSingleObject pid=" + Pid(p) + " ms=100", "TerminateJobObject job 1 code=0",
                                "WaitForSingleObject pid=" + Pid(p) + " ms=5000", "GetExitCodeProcess pid=" + Pid(p),
                                "QueryInformationJobObject job 1", "CloseHandle job 1",
                                "CloseHandle thread " + Tid(p), "CloseHandle process " + Pid(p)}));
    EXPECT_TRUE(Ended(p.pid));
    EXPECT_TRUE(Ended(child));
    EXPECT_TRUE(Ended(grandchild));
    EXPECT_EQ(ReadSlot(2).job, nullptr);
    EXPECT_EQ(ReadSlot(2).state, SlotState::Empty);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(LogMessages(), Lines{});
}

TEST_F(SlotJobTest, AnAccountsProgramStartsSuspendedAndEntersItsJobToo) {
    ConfigureSlot(4, "C:\\bin\\worker.exe", {{"UserName", "bob"}, {"Password", "pw"}, {"KillTree", "y"}});
    ASSERT_EQ(StartProcess(4), 1);
    Lines launch = fake::Calls({"CreateProcessAsUserA"});
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_NE(launch[0].find("priority=0x24"), std::string::npos) << launch[0];
    EXPECT_EQ(fake::CallCount("AssignProcessToJobObject"), 1);
    EXPECT_NE(ReadSlot(4).job, nullptr);
    StopProcess(4);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

TEST_F(SlotJobTest, WithoutTheKeyOnlyTheProgramsOwnProcessEnds) {
    for (const char* value : {"No", "", "true"}) {
        SCOPED_TRACE(value);
        SetUp();
        fake::Process p = Launch(5, {{"KillTree", value}});
        EXPECT_EQ(p.creationFlags, os::NORMAL_PRIORITY_CLASS);
        uint32_t child = fake::SpawnChild(p.pid);
        StopProcess(5);
        EXPECT_TRUE(Ended(p.pid));
        EXPECT_FALSE(Ended(child));
        EXPECT_EQ(fake::CallCount("CreateJobObjectA") + fake::CallCount("ResumeThread"), 0);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        EXPECT_EQ(fake::Faults(), Lines{});
    }
}

// Left by itself or by the quit request, the program's children are ended
// before the slot is emptied: before the monitor's relaunch, too.
TEST_F(SlotJobTest, WhatAProgramThatLeftStartedIsEndedBeforeTheSlotIsEmptied) {
    fake::Process p = Launch(0);
    fake::LeaveOnQuit(p.pid, 7);
    uint32_t child = fake::SpawnChild(p.pid);
    fake::ClearCalls();
    StopProcess(0);
    EXPECT_EQ(fake::CallCount("TerminateProcess"), 0);
    EXPECT_EQ(fake::Calls({"QueryInformationJobObject", "TerminateJobObject", "CloseHandle"}),
              (Lines{"QueryInformationJobObject job 1", "TerminateJobObject job 1 code=0",
                     "QueryInformationJobObject job 1", "CloseHandle job 1", "CloseHandle thread " + Tid(p),
                     "CloseHandle process " + Pid(p)}));
    EXPECT_TRUE(Ended(child));
    EXPECT_EQ(ReadSlot(0).lastExitCode, 7u);

    fake::Process again = Launch(1, {{"KillTree", "Yes"}, {"Restart", "Yes"}});
    uint32_t left = fake::SpawnChild(again.pid);
    fake::EndProcess(again.pid, 3);
    fake::ClearCalls();
    CheckAllProcesses();
    Lines calls = fake::Calls();
    EXPECT_LT(IndexOf(calls, "TerminateJobObject job 2"), IndexOf(calls, "CreateProcessA"));
    EXPECT_LT(IndexOf(calls, "CreateProcessA"), calls.size());
    EXPECT_TRUE(Ended(left));
    EXPECT_NE(ReadSlot(1).job, nullptr);
    EXPECT_EQ(LogMessages(), Lines{"Restarted process 1"});
    StopProcess(1);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// What the job does not cover: a process started outside it, and one
// that no termination ends, which costs the bound and a log entry.
TEST_F(SlotJobTest, AProcessOutsideTheJobOrOneThatWillNotEndIsLeftAndSaidSo) {
    fake::Process p = Launch(3);
    uint32_t outside = fake::SpawnChild(p.pid, {.outsideJob = true});
    uint32_t stuck = fake::SpawnChild(p.pid, {.stuck = true});
    uint64_t before = fake::Now();
    StopProcess(3);
    uint64_t took = fake::Now() - before;
    EXPECT_GE(took, 100u + 5000u);
    EXPECT_LE(took, 100u + 5000u + 20u);
    EXPECT_TRUE(Ended(p.pid));
    EXPECT_FALSE(Ended(outside));
    EXPECT_FALSE(Ended(stuck));
    EXPECT_EQ(LogMessages(), Lines{"The job of process 3 still holds 1 processes after 5000 ms"});
    EXPECT_EQ(ReadSlot(3).state, SlotState::Empty);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// Each job call failing: one log entry, and the program runs (without a job
// where it could not have one) or is stopped, never left suspended.
struct JobFailure {
    const char* title;
    const char* call;
    uint32_t error;
    int nth;      // counted from the launch, or from the stop when atStop
    bool atStop;
    bool leavesOnQuit;  // so that the job is first ended when the slot is emptied
    Lines messages;
    bool launched;
    bool childEnded;  // the program's child, once the slot is stopped
    Lines leftOpen;
};

void PrintTo(const JobFailure& failure, std::ostream* out) { *out << failure.title; }

class SlotJobFailureTest : public SlotJobTest, public ::testing::WithParamInterface<JobFailure> {
protected:
    void SetUp() override { SlotJobTest::SetUp(); }
    void TearDown() override { SlotJobTest::TearDown(); }
};

TEST_P(SlotJobFailureTest, IsLoggedOnceAndLeavesNoProgramUnsupervised) {
    const JobFailure& c = GetParam();
    ConfigureProgram(2, KillTree);
    if (!c.atStop) fake::Fail(c.call, c.error, c.nth);
    EXPECT_EQ(StartProcess(2), c.launched ? 1 : 0);
    fake::Process p = fake::Processes().back();
    if (c.launched) {
        EXPECT_EQ(SlotProcess(2).dwProcessId, p.pid);
        EXPECT_FALSE(fake::ProcessById(p.pid)->suspended);
        uint32_t child = fake::SpawnChild(p.pid);
        if (c.leavesOnQuit) fake::LeaveOnQuit(p.pid, 0);
        if (c.atStop) fake::Fail(c.call, c.error, c.nth);
        StopProcess(2);
        EXPECT_EQ(Ended(child), c.childEnded);
    } else {
        EXPECT_EQ(SlotProcess(2).hProcess, nullptr);
    }
    EXPECT_TRUE(Ended(p.pid));
    EXPECT_EQ(ReadSlot(2).state, SlotState::Empty);
    EXPECT_EQ(LogMessages(), c.messages);
    EXPECT_EQ(fake::OpenHandles(), c.leftOpen);
}

const std::string Without = "Process 2 runs without a job of its own: ";

INSTANTIATE_TEST_SUITE_P(
    EachCall, SlotJobFailureTest,
    ::testing::Values(
        JobFailure{"create", "CreateJobObjectA", 8, 1, false, false,
                   {Without + "CreateJobObject failed, error code = 8"}, true, false, {}},
        JobFailure{"limits", "SetInformationJobObject", 87, 1, false, false,
                   {Without + "SetInformationJobObject failed, error code = 87"}, true, false, {}},
        // As where the service itself runs in a job that admits no other.
        JobFailure{"assign", "AssignProcessToJobObject", 5, 1, false, false,
                   {Without + "AssignProcessToJobObject failed, error code = 5"}, true, false, {}},
        JobFailure{"resume", "ResumeThread", 5, 1, false, false,
                   {"Failed to resume program 'C:\\bin\\p2.exe', error code = 5"}, false, false, {}},
        // The program itself is then ended as without a job; what it
        // started is ended when the slot is emptied.
        JobFailure{"terminate at the stop", "TerminateJobObject", 5, 1, true, false,
                   {"TerminateJobObject failed for process 2, error code = 5"}, true, true, {}},
        // Closed, the job still ends what is left in it.
        JobFailure{"terminate when emptying", "TerminateJobObject", 5, 1, true, true,
                   {"TerminateJobObject failed for process 2, error code = 5"}, true, true, {}},
        JobFailure{"count", "QueryInformationJobObject", 5, 1, true, false,
                   {"QueryInformationJobObject failed for process 2, error code = 5"}, true, true, {}},
        JobFailure{"close", "CloseHandle", 6, 1, true, false,
                   {"CloseHandle of the job of process 2 failed, error code = 6"}, true, true, {"job 1"}}),
    [](const ::testing::TestParamInfo<JobFailure>& info) {
        std::string name;
        for (const char* c = info.param.title; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
