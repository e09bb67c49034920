// The job of a "KillTree" slot, or of a slot with a "MemoryLimit": made at
// the launch, closed when the slot is emptied, and, for "KillTree", ended
// with its tree first.
#include "supervisor/launch/slot_job.h"

#include "config/size_reading.h"
#include "log/log.h"
#include "supervisor/launch/memory_limit_messages.h"
#include "supervisor/slots/process_table.h"

constexpr uint32_t ResumeFailed = 0xFFFFFFFF;
// Termination is asynchronous, and a job has nothing to wait on for its last
// process but a completion port, which would gather a message for every
// process the program ever starts: the count is looked at instead, and only
// once the job has been told to end.
constexpr uint32_t JobPollMilliseconds = 20;

static void LogWithoutJob(int slot, const char* call, uint32_t error) {
    WriteLogf("Process %d runs without a job of its own: %s failed, error code = %d", slot, call,
              static_cast<int>(error));
}

static void LogWithoutLimit(int slot, const char* call, uint32_t error) {
    WriteLogf("Process %d runs without its memory limit: %s failed, error code = %d", slot, call,
              static_cast<int>(error));
}

// A job for the slot; null when it cannot be had (logged). "KillTree"'s
// ends its processes when its last handle is closed, which is then set
// first, so that a refused limit costs the limit alone.
static os::Handle MakeJob(int slot, bool endsTree) {
    os::Handle job = os::CreateJobObjectA();
    if (job == nullptr) {
        uint32_t error = os::GetLastError();
        if (endsTree)
            LogWithoutJob(slot, "CreateJobObject", error);
        else
            LogWithoutLimit(slot, "CreateJobObject", error);
        return nullptr;
    }
    if (endsTree && !os::SetInformationJobObject(job, os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
        uint32_t error = os::GetLastError();
        os::CloseHandle(job);
        LogWithoutJob(slot, "SetInformationJobObject", error);
        return nullptr;
    }
    return job;
}

// The limit on the job's committed memory, and the port that hears of it
// being reached; 0 when it could not be set (logged).
static int LimitJobMemory(int slot, os::Handle job, bool endsTree, uint32_t memoryLimit) {
    uint32_t flags = os::JOB_OBJECT_LIMIT_JOB_MEMORY | (endsTree ? os::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0);
    if (!os::SetInformationJobObject(job, flags, memoryLimit)) {
        LogWithoutLimit(slot, "SetInformationJobObject", os::GetLastError());
        return 0;
    }
    HearJobMemoryLimit(slot, job, memoryLimit);
    return 1;
}

void PutInJob(int slot, bool endsTree, uint32_t memoryLimit, ProcessSlot* launched, os::Handle* job) {
    *job = MakeJob(slot, endsTree);
    if (*job == nullptr) return;
    bool limited = memoryLimit != 0 && LimitJobMemory(slot, *job, endsTree, memoryLimit);
    // A job that bounds nothing is not kept.
    if (!endsTree && !limited) {
        os::CloseHandle(*job);
        *job = nullptr;
        return;
    }
    // Where the service itself runs in a job that admits no other, the
    // assignment is refused: the program then runs as a slot without the keys.
    if (!os::AssignProcessToJobObject(*job, launched->hProcess)) {
        uint32_t error = os::GetLastError();
        os::CloseHandle(*job);
        *job = nullptr;
        if (endsTree)
            LogWithoutJob(slot, "AssignProcessToJobObject", error);
        else
            LogWithoutLimit(slot, "AssignProcessToJobObject", error);
    }
}

int ResumeLaunched(const char* commandLine, ProcessSlot* launched, os::Handle* job) {
    if (os::ResumeThread(launched->hThread) != ResumeFailed) return 1;
    uint32_t error = os::GetLastError();
    // A program that never runs must not hold the slot.
    os::TerminateProcess(launched->hProcess, 0);
    os::WaitForSingleObject(launched->hProcess, TerminationWaitMilliseconds);
    if (*job != nullptr) os::CloseHandle(*job);
    *job = nullptr;
    os::CloseHandle(launched->hThread);
    os::CloseHandle(launched->hProcess);
    *launched = ProcessSlot{};
    WriteLogf("Failed to resume program '%s', error code = %d", commandLine, static_cast<int>(error));
    return 0;
}

static int EndJob(int slot, os::Handle job) {
    if (os::TerminateJobObject(job, 0)) return 1;
    uint32_t error = os::GetLastError();
    WriteLogf("TerminateJobObject failed for process %d, error code = %d", slot, static_cast<int>(error));
    return 0;
}

int TerminateSlotJob(int slot) {
    const SlotRecord& record = Slot(slot);
    return record.job != nullptr && record.jobEndsTree && EndJob(slot, record.job);
}

// The number of processes in the job; 0 when the count cannot be read (logged).
static int CountActive(int slot, os::Handle job, uint32_t* active) {
    if (os::QueryInformationJobObject(job, active)) return 1;
    uint32_t error = os::GetLastError();
    WriteLogf("QueryInformationJobObject failed for process %d, error code = %d", slot, static_cast<int>(error));
    return 0;
}

// 1 once the job holds no process; 0 when bound milliseconds passed with
// *active processes left in it, or when the count could not be read (logged;
// *active then 0).
static int PollUntilEmpty(int slot, os::Handle job, uint32_t bound, uint32_t* active) {
    uint64_t begun = os::GetTickCount64();
    for (;;) {
        if (!CountActive(slot, job, active)) {
            *active = 0;
            return 0;
        }
        if (*active == 0) return 1;
        uint64_t spent = os::GetTickCount64() - begun;
        if (spent >= bound) return 0;
        os::Sleep(bound - spent < JobPollMilliseconds ? static_cast<uint32_t>(bound - spent) : JobPollMilliseconds);
    }
}

static void WaitUntilEmpty(int slot, os::Handle job) {
    uint32_t active = 0;
    if (!PollUntilEmpty(slot, job, TerminationWaitMilliseconds, &active) && active > 0)
        WriteLogf("The job of process %d still holds %u processes after %u ms", slot, static_cast<unsigned>(active),
                  static_cast<unsigned>(TerminationWaitMilliseconds));
}

int WaitForSlotJob(int slot, uint32_t milliseconds) {
    const SlotRecord& record = Slot(slot);
    uint32_t active = 0;
    return record.job == nullptr || !record.jobEndsTree || PollUntilEmpty(slot, record.job, milliseconds, &active);
}

void CloseSlotJob(int slot, os::Handle job, bool endsTree) {
    uint32_t active = 0;
    // Unread, the count is taken as some: ending an empty job costs nothing.
    if (endsTree && (!CountActive(slot, job, &active) || active > 0) && EndJob(slot, job)) WaitUntilEmpty(slot, job);
    // Closed, the job ends whatever the steps above could not.
    if (!os::CloseHandle(job)) {
        uint32_t error = os::GetLastError();
        WriteLogf("CloseHandle of the job of process %d failed, error code = %d", slot, static_cast<int>(error));
    }
}
