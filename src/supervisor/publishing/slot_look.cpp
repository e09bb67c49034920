#include "supervisor/publishing/slot_look.h"

#include "config/config.h"
#include "config/slot_readiness.h"
#include "config/slot_rules.h"
#include "paths/paths.h"

ProcessProbe ProbeProcess(uint32_t pid, uint64_t creation, const std::vector<os::RunningProcess>* running) {
    if (pid == 0) return {Liveness::Gone, {}};
    for (size_t i = 0; running != nullptr && i < running->size(); ++i)
        if ((*running)[i].processId == pid)
            return {creation == 0 || (*running)[i].creationTime == creation ? Liveness::Alive : Liveness::Gone, {}};
    os::Handle process = os::OpenProcess(os::PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
    uint32_t error = process ? 0 : os::GetLastError();
    // Systems before Vista know only the fuller right.
    if (process == nullptr && error != os::ERROR_INVALID_PARAMETER) {
        process = os::OpenProcess(os::PROCESS_QUERY_INFORMATION, 0, pid);
        error = process ? 0 : os::GetLastError();
    }
    if (process == nullptr) return {error == os::ERROR_INVALID_PARAMETER ? Liveness::Gone : Liveness::Unknown, {}};
    ProcessProbe probe{Liveness::Unknown, {}};
    uint64_t created = 0, exited = 0;
    uint32_t code = 0;
    if (os::GetProcessTimes(process, &created, &exited, nullptr, nullptr)) {
        if (creation != 0 && created != creation)
            probe.liveness = Liveness::Gone;
        else if (exited == 0)
            probe.liveness = Liveness::Alive;
        else {
            probe.liveness = Liveness::Ended;
            if (os::GetExitCodeProcess(process, &code)) probe.exitCode = code;
        }
    }
    os::CloseHandle(process);
    return probe;
}

namespace {

// Whether the slot's settings make a program that ended with exitCode done.
bool DoneAfter(int slot, std::optional<uint32_t> exitCode, const ConfigSnapshot& settings) {
    if (!exitCode) return false;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    static constexpr ConfigKey Keys[] = {"DoneExitCodes", "Restart"};
    char values[2][TextRoom];
    SnapshotTexts(settings, section, Keys, 2, values);
    DoneCodes done{};
    ParseDoneExitCodes(values[0], &done);
    return IsDoneExit(ReadYesFlag(values[1]), *exitCode, done);
}

}  // namespace

SlotLook LookAtSlot(const SlotEntry& entry, bool writerAlive, const std::vector<os::RunningProcess>* running,
                    const ConfigSnapshot& settings) {
    ProcessProbe probe = ProbeProcess(entry.pid, entry.launchTime, running);
    // The exit code of the program the record names: from the process, or
    // from the record once it saw that program end (a record's code of an
    // earlier program says nothing of one that is gone).
    std::optional<uint32_t> exitCode;
    if (probe.liveness == Liveness::Ended && probe.exitCode)
        exitCode = probe.exitCode;
    else if (entry.state == RecordedState::Ended && entry.exited)
        exitCode = entry.lastExitCode;
    SlotShown state = DecideSlotState(entry, probe.liveness, writerAlive, DoneAfter(entry.slot, exitCode, settings));
    // An end the service has yet to notice is read from the process itself.
    return {state, probe.liveness == Liveness::Ended ? probe.exitCode : std::nullopt};
}
