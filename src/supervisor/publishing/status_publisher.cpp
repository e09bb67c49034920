// The status file: the service's records as a reader sees them, replaced whole
// soon after every change.
//
// A change only copies the slot's record into the table's published copy
// (process_table.cpp), counts itself and, unless a wake-up is already
// pending, sets the publisher's event. The publisher waits for a quiet
// moment (no change for QuietMilliseconds, or GatherMilliseconds since the
// first), copies the published records, writes a temporary file beside the
// status file and moves it over it. So a start of 127 slots costs each launch
// two copies of a record, and the publisher wakes and writes a few times a
// second at most.
//
// WriteLock keeps one write at a time (the publisher's and the final one) and
// is taken before the publication's lock, never under a slot's lock. Each
// write replaces the "MetricsFile" too, when one is set (metrics_file.cpp).
#include <atomic>
#include <vector>

#include "config/launch_digest.h"
#include "log/log.h"
#include "status/status_record.h"
#include "supervisor/publishing/file_replacement.h"
#include "supervisor/publishing/metrics_file.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"

namespace {

constexpr uint32_t QuietMilliseconds = 50;
constexpr uint32_t GatherMilliseconds = 500;
// Readers hold the file for a moment, refusing its replacement meanwhile.
constexpr int ReplaceTries = 5;
// The last write of a run has no next change to wait for: it tries longer.
constexpr int FinalReplaceTries = 50;
// After a failed write the file is written again this soon, change or not.
constexpr uint32_t RetryMilliseconds = 1000;

os::CriticalSection WriteLock;
SlotRecord Copies[SlotCount];  // one write's snapshot of the published records, under WriteLock
os::Handle Changed;  // auto-reset; set and read only while the publisher runs
os::Handle Publisher;
std::atomic<bool> Publishing{false};
std::atomic<bool> Ending{false};
// From the stop's last write on, the metrics say the service is down.
std::atomic<bool> Down{false};
uint32_t OwnPid;
uint64_t OwnStart;
// The settings read at the service's start, which "-a" compares with the INI.
LaunchDigest OwnSettings;
ReplacedFile Status;  // under WriteLock
// SlotChanges() as the last write that replaced both files began; none
// after a failed one. Under WriteLock.
constexpr uint64_t NoneWritten = UINT64_MAX;
uint64_t WrittenChanges = NoneWritten;
// For the tests that sweep the service's platform calls: the publisher's
// thread would interleave its calls with those under test. Its own
// failures have tests of their own.
std::atomic<bool> KeptOff{false};

// A relaunch due (WatchExits), a GetTickCount64 time, as the FILETIME the
// record keeps; 0 for none.
uint64_t NextLaunchTime(uint64_t relaunchAt, uint64_t now) {
    if (relaunchAt == 0) return 0;
    uint64_t ticks = os::GetTickCount64();
    return now + (relaunchAt > ticks ? (relaunchAt - ticks) * 10000 : 0);
}

// The last record written and how old each of its slots' figures may be,
// for the metrics file's writes between two changes; under WriteLock.
StatusRecord Written;
std::vector<uint32_t> FigurePeriods;

// The caller holds WriteLock.
void CollectSlots(StatusRecord* record) {
    CopyPublishedSlots(Copies);
    FigurePeriods.clear();
    for (int slot = 0; slot < SlotCount; ++slot) {
        const SlotRecord& r = Copies[slot];
        bool holds = r.process.hProcess != nullptr;
        if (!r.configured && !holds) continue;
        FigurePeriods.push_back(holds ? r.memory.periodMilliseconds : 0);
        record->slots.push_back(SlotEntry{slot, r.state, holds ? r.process.dwProcessId : 0, r.launchTime,
                                          r.launchCount, r.exited, r.lastExitCode, r.lastExitTime,
                                          NextLaunchTime(r.relaunchAt, record->writtenAt), r.readyTime,
                                          r.commandLine, holds ? r.plan.nextMoment : 0, r.plan.restarts,
                                          r.memory.restarts, r.launchDigest, r.launchParts});
    }
}

int WriteStatusFile(int tries) {
    os::EnterCriticalSection(&WriteLock);
    StatusRecord record{OwnPid, OwnStart, os::GetSystemTimeAsFileTime(), {}, OwnSettings.digest, OwnSettings.parts};
    // Read before the copies: a change between the two is written again.
    uint64_t changes = SlotChanges();
    CollectSlots(&record);
    int written = ReplaceWhole(&Status, EncodeStatus(record), tries);
    int metrics = WriteMetricsFile(record, FigurePeriods, !Down.load(), tries);
    WrittenChanges = written && metrics ? changes : NoneWritten;
    Written = std::move(record);
    os::LeaveCriticalSection(&WriteLock);
    return written && metrics;
}

// How long until the figures of a program that runs are due again in the
// metrics file, which the status file's changes alone do not renew; INFINITE
// without a metrics file or a program. Under WriteLock.
uint32_t FiguresWait() {
    uint32_t wait = os::INFINITE;
    if (!MetricsFileSet()) return wait;
    for (size_t i = 0; i < Written.slots.size() && i < FigurePeriods.size(); ++i)
        if (Written.slots[i].pid != 0 && FigurePeriods[i] != 0 && FigurePeriods[i] < wait) wait = FigurePeriods[i];
    return wait;
}

void PublisherRoutine(void*) {
    uint32_t idle = os::INFINITE;
    for (;;) {
        os::EnterCriticalSection(&WriteLock);
        uint32_t wait = idle == os::INFINITE ? FiguresWait() : idle;
        os::LeaveCriticalSection(&WriteLock);
        if (os::WaitForSingleObject(Changed, wait) == os::WAIT_TIMEOUT && idle == os::INFINITE && !Ending.load()) {
            // Nothing changed: only the figures are new, and the status time
            // stays that of the last publication.
            os::EnterCriticalSection(&WriteLock);
            WriteMetricsFile(Written, FigurePeriods, !Down.load(), ReplaceTries);
            os::LeaveCriticalSection(&WriteLock);
            continue;
        }
        uint64_t first = os::GetTickCount64();
        // Changes while it gathers only count: Changed is set again only by
        // the end of the publisher.
        for (uint64_t seen = SlotChanges(); !Ending.load(); seen = SlotChanges()) {
            os::WaitForSingleObject(Changed, QuietMilliseconds);
            if (SlotChanges() == seen || os::GetTickCount64() - first >= GatherMilliseconds) break;
        }
        if (Ending.load()) return;
        // From here a change wakes it again, so none goes unwritten.
        SetChangeWakeUpPending(false);
        idle = WriteStatusFile(ReplaceTries) ? os::INFINITE : RetryMilliseconds;
    }
}

}  // namespace

void CreateStatusWriteLock() { os::InitializeCriticalSection(&WriteLock); }

void KeepStatusPublisherOff(bool off) { KeptOff.store(off); }

void StartStatusPublisher() {
    Status.temporaryPath[0] = '\0';
    WrittenChanges = NoneWritten;
    Written = StatusRecord{};
    FigurePeriods.clear();
    if (KeptOff.load()) return;
    Ending.store(false);
    Down.store(false);
    SetChangeWakeUpPending(true);  // Changed starts set
    if (!os::GetOwnProcess(&OwnPid, &OwnStart)) OwnPid = 0, OwnStart = 0;
    // Read beside the start's own reads of them, before any launch.
    OwnSettings = ReadServiceSettingsDigest();
    if (!PrepareReplacedFile(&Status, "status file", StatusPath)) {
        WriteLog("No status file: its path would be longer than 255 characters");
        return;
    }
    StartMetricsFile();
    Changed = os::CreateEventA(0, 1);  // set: the first write tells that the service runs
    if (Changed == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("CreateEvent failed, error code = %d", static_cast<int>(error));
        return;
    }
    Publisher = os::CreateThread(PublisherRoutine, nullptr);
    if (Publisher == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("CreateThread failed, error code = %d", static_cast<int>(error));
        return;
    }
    Publishing.store(true);
    SignalSlotChanges(Changed);
}

// The last write before the stopped report: nothing runs any more.
void FlushStatus() {
    if (!Publishing.load()) return;
    Down.store(true);
    // A file written since the last change already shows every slot as it
    // is (a service stopped with no slot busy); the metrics file is written
    // all the same, to say that the service is down.
    os::EnterCriticalSection(&WriteLock);
    bool current = WrittenChanges != NoneWritten && WrittenChanges == SlotChanges() && !MetricsFileSet();
    os::LeaveCriticalSection(&WriteLock);
    if (!current) WriteStatusFile(FinalReplaceTries);
}

void EndStatusPublisher() {
    if (!Publishing.load()) return;
    Ending.store(true);
    os::SetEvent(Changed);
    os::WaitForSingleObject(Publisher, os::INFINITE);
    os::CloseHandle(Publisher);
    Publisher = nullptr;
    Publishing.store(false);
    SignalSlotChanges(nullptr);
    Down.store(true);
    WriteStatusFile(FinalReplaceTries);
}
