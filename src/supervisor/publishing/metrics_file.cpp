#include "supervisor/publishing/metrics_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/host_files.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "paths/paths.h"
#include "status/status_forms.h"
#include "supervisor/publishing/file_replacement.h"
#include "supervisor/publishing/program_figures.h"
#include "supervisor/publishing/slot_look.h"

namespace {

ReplacedFile Metrics;
bool Set;

}  // namespace

bool EndsInProm(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (IsPathSeparator(*c)) name = c + 1;
    size_t length = std::strlen(name);
    if (length < 6) return false;
    const char* end = name + length - 5;
    for (int i = 0; i < 5; ++i)
        if ((end[i] >= 'A' && end[i] <= 'Z' ? end[i] + 32 : end[i]) != ".prom"[i]) return false;
    return true;
}

namespace {

// The figures last read of each slot's program, told apart by its id and
// creation time; only the metrics file's writer uses them.
struct ReadFigures {
    uint32_t pid;
    uint64_t launchTime;
    uint64_t readAt;  // GetTickCount64
    SlotFigures figures;
};
ReadFigures Read[SlotCount];

// What the slot's program uses, read again when the last reading is older
// than period; none for a program that does not run.
SlotFigures FiguresOf(const SlotEntry& entry, const SlotLook& look, const std::vector<os::RunningProcess>* running,
                      uint32_t period, uint64_t tick) {
    const bool runs = look.state == SlotShown::Running || look.state == SlotShown::Starting;
    if (!runs || running == nullptr || entry.pid == 0 || entry.slot < 0 || entry.slot >= SlotCount) return {};
    ReadFigures& last = Read[entry.slot];
    if (last.pid == entry.pid && last.launchTime == entry.launchTime && last.readAt != 0 &&
        tick - last.readAt < period)
        return last.figures;
    ProgramFigures read{};
    SlotFigures figures{};
    if (ReadProgramTreeFigures(entry.pid, entry.launchTime, *running, &read))
        figures = SlotFigures{read.memoryBytes, read.cpuKnown ? std::optional<uint64_t>(read.cpuTime / 10000) : std::nullopt,
                              read.capped};
    last = ReadFigures{entry.pid, entry.launchTime, tick, figures};
    return figures;
}

}  // namespace

void StartMetricsFile() {
    Set = false;
    for (ReadFigures& last : Read) last = ReadFigures{};
    char value[TextRoom];
    GetConfigText("Settings", "MetricsFile", value);
    if (value[0] == '\0') return;
    if (IsDriveRelative(value)) {
        WriteLogf("No metrics file: '%s' is relative to whatever folder its drive was last in", value);
        return;
    }
    std::string path = AbsolutePath(FolderOf(ModulePath), value);
    // Replaced whole at every publication, a host file would be lost; its
    // temporary file is written over whole first. Neither is opened here
    // for writing, nor made.
    std::vector<HostFile> hosts = HostFilesButMetrics();
    for (const std::string& target : {path, path + ".new"}) {
        NamedJudgement judged = JudgeNamedPath(target, hosts);
        if (judged.file.verdict == Verdict::HostFile) {
            WriteLogf("No metrics file: '%s' is the host's own file '%s'", target.c_str(), judged.file.host.c_str());
            return;
        }
        if (judged.file.verdict == Verdict::Device) {
            WriteLogf("No metrics file: '%s' is a console or a port", target.c_str());
            return;
        }
    }
    if (!EndsInProm(value)) {
        WriteLogf("No metrics file: '%s' does not end in .prom", value);
        return;
    }
    if (!PrepareReplacedFile(&Metrics, "metrics file", path.c_str())) {
        WriteLogf("No metrics file: '%s' is longer than 255 characters", path.c_str());
        return;
    }
    Set = true;
}

bool MetricsFileSet() { return Set; }

int WriteMetricsFile(const StatusRecord& record, const std::vector<uint32_t>& periods, bool serviceUp, int tries) {
    if (!Set) return 1;
    // Each slot as "-s" would show it now: the exit monitor passes a slot with
    // "Restart" no by, so only a look tells that its program has ended.
    std::vector<os::RunningProcess> listed;
    const std::vector<os::RunningProcess>* running = os::GetRunningProcesses(&listed) ? &listed : nullptr;
    std::vector<SlotLook> looks;
    for (const SlotEntry& entry : record.slots) looks.push_back(LookAtSlot(entry, serviceUp, running, ConfigSnapshot{}));
    std::vector<SlotFigures> figures;
    const uint64_t tick = os::GetTickCount64();
    for (size_t i = 0; i < record.slots.size(); ++i)
        figures.push_back(FiguresOf(record.slots[i], looks[i], running, i < periods.size() ? periods[i] : 0, tick));
    return ReplaceWhole(&Metrics,
                        MetricsText(ConfiguredServiceName, serviceUp, record, looks, QUORVANE_VERSION, LaunchQuotes,
                                    &figures),
                        tries);
}
