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

void StartMetricsFile() {
    Set = false;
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

int WriteMetricsFile(const StatusRecord& record, bool serviceUp, int tries) {
    if (!Set) return 1;
    // Each slot as "-s" would show it now: the exit monitor passes a slot with
    // "Restart" no by, so only a look tells that its program has ended.
    std::vector<os::RunningProcess> listed;
    const std::vector<os::RunningProcess>* running = os::GetRunningProcesses(&listed) ? &listed : nullptr;
    std::vector<SlotLook> looks;
    for (const SlotEntry& entry : record.slots) looks.push_back(LookAtSlot(entry, serviceUp, running));
    return ReplaceWhole(&Metrics,
                        MetricsText(ConfiguredServiceName, serviceUp, record, looks, QUORVANE_VERSION, LaunchQuotes),
                        tries);
}
