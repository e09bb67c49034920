// The readiness wait: the same kind of wait as the "PauseStart" after a
// launch (on the slot's pause event, which a stop or restart of the slot and
// the closing of launches set), in steps of ReadyLookInterval, with a look at
// the slot under its lock after each. What to make of a look is
// ready_decision.cpp's.
#include "supervisor/readiness/ready_wait.h"

#include <string>
#include <vector>

#include "log/log.h"
#include "paths/paths.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/readiness/port_look.h"
#include "supervisor/readiness/ready_decision.h"

namespace {

// What the wait knows of the launch it waits for.
struct Awaited {
    uint32_t launchCount;  // the slot's count at that launch: another one means it was restarted
    uint64_t since;        // the launch's FILETIME: older files do not count
    std::string path;      // file: the path, from the executable's folder
    bool tableFailed;      // port: a read of the TCP table failed, logged once per wait
    bool exitCodeFailed;   // the ended program's exit code could not be read, logged once per wait
};

bool FileWrittenSince(const std::string& path, uint64_t since) {
    os::FileAttributeData data{};
    if (!os::GetFileAttributesExA(path.c_str(), &data)) return false;
    return (data.dwFileAttributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0 && data.ftLastWriteTime >= since;
}

// record: the slot's, holding the program waited for (and so its capture).
bool ConditionMet(const ReadyRule& rule, Awaited* awaited, const SlotRecord& record) {
    switch (rule.kind) {
    case ReadyKind::File: return FileWrittenSince(awaited->path, awaited->since);
    case ReadyKind::Port: return PortListens(rule.port, &awaited->tableFailed);
    case ReadyKind::Output: return record.output != nullptr && OutputShowedReady(record.output);
    case ReadyKind::Exited:
    case ReadyKind::None:
    case ReadyKind::Invalid: break;
    }
    return false;
}

// The caller holds the slot's lock.
ReadyLook LookAt(int slot, const ReadyRule& rule, Awaited* awaited) {
    ReadyLook look{};
    const SlotRecord& record = Slot(slot);
    // A stop sets the pause event under this lock before it empties the
    // slot, and a launch after it counts itself: so an empty slot of the
    // same launch, its event not set, is one whose end the watch took.
    if (record.launchCount != awaited->launchCount || PauseEndedWithin(slot, 0)) {
        look.stopped = true;
        return look;
    }
    if (record.process.hProcess == nullptr) {
        look.ended = true;
        look.exitCode = record.lastExitCode;
        return look;
    }
    look.met = ConditionMet(rule, awaited, record);
    if (os::WaitForSingleObject(record.process.hProcess, 0) != os::WAIT_OBJECT_0) return look;
    // An end whose exit code cannot be read is neither a success nor a
    // failure yet: the next look reads it again, and the timeout bounds it.
    if (os::GetExitCodeProcess(record.process.hProcess, &look.exitCode)) {
        look.ended = true;
    } else {
        uint32_t error = os::GetLastError();
        if (!awaited->exitCodeFailed) WriteLogf("GetExitCodeProcess failed, error code = %d", static_cast<int>(error));
        awaited->exitCodeFailed = true;
    }
    return look;
}

}  // namespace

void WaitUntilReady(int slot, const ReadyRule& rule, uint32_t timeout) {
    LockSlot(slot);
    const SlotRecord& record = Slot(slot);
    if (record.process.hProcess == nullptr) {
        UnlockSlot(slot);
        return;
    }
    Awaited awaited{record.launchCount, record.launchTime != 0 ? record.launchTime : os::GetSystemTimeAsFileTime(),
                    rule.kind == ReadyKind::File ? AbsolutePath(FolderOf(ModulePath), rule.text) : std::string(), false,
                    false};
    NoteStarting(slot);
    UnlockSlot(slot);
    uint64_t start = os::GetTickCount64();
    uint32_t interval = ReadyLookInterval(rule.kind);
    for (;;) {
        LockSlot(slot);
        ReadyLook look = LookAt(slot, rule, &awaited);
        uint64_t waited = os::GetTickCount64() - start;
        ReadyStep step = DecideReadiness(rule.kind, look, waited, timeout);
        if (step == ReadyStep::Ready) {
            NoteWaitOver(slot, true);
        } else if (step == ReadyStep::NotReady) {
            NoteWaitOver(slot, false);
            WriteLogf("Process %d not ready after %u ms", slot, timeout);
        } else if (step == ReadyStep::EndedFirst) {
            NoteWaitOver(slot, false);
            WriteLogf("Process %d ended before it was ready", slot);
        } else if (step == ReadyStep::Stopped && Slot(slot).launchCount == awaited.launchCount) {
            NoteWaitOver(slot, false);
        }
        UnlockSlot(slot);
        if (step != ReadyStep::Wait) return;
        uint64_t left = timeout - waited;
        PauseEndedWithin(slot, left < interval ? static_cast<uint32_t>(left) : interval);
    }
}
