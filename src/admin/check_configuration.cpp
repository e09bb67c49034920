// "-t": reads the INI as the service will and prints what would make a slot
// fail to launch (errors) and what is legal but probably a mistake
// (warnings), one line each, then a summary. It writes nothing to the log and
// prints no value of a "Password".
//
// Values are read through the same lookups as the service uses; the file's
// own text shows what the lookups cannot: which sections and keys are there,
// in what order, twice or unknown.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/program_subsystem.h"
#include "admin/service_properties.h"
#include "config/base64.h"
#include "config/ascii_case.h"
#include "config/config.h"
#include "config/host_files.h"
#include "config/ini_text.h"
#include "config/slot_bounds.h"
#include "config/slot_readiness.h"
#include "config/protected_value.h"
#include "config/memory_mark.h"
#include "config/restart_plan.h"
#include "config/program_search.h"
#include "config/slot_rules.h"
#include "config/stop_request.h"
#include "config/unprotect_value.h"
#include "config/write_access.h"
#include "log/console_failure.h"
#include "paths/paths.h"
#include "status/status_forms.h"
#include "supervisor/launch/environment_rules.h"
#include "supervisor/publishing/file_replacement.h"
#include "supervisor/publishing/metrics_file.h"

namespace {

// Applies to keys of kind Pause, and the comparison in CheckInteger is strict: 600000 itself
// passes in silence and 600001 is warned about.
constexpr int32_t PauseWarningMilliseconds = 10 * 60 * 1000;

// One run of the check: where programs are searched, and what it found.
struct Check {
    // Filled by CheckConfiguration before the first section is looked at. Its folders are not
    // interchangeable: output and metrics files resolve from moduleFolder, a slot's WorkingDir
    // from currentFolder.
    ProgramSearch search;
    // While this is false, a program missing from the search is reported as a warning instead of
    // an error, because one of the unlisted folders may hold it.
    bool foldersKnown = false;
    std::string text;  // the findings' lines
    // The output files of the slots checked so far, as the service resolves
    // them, and the place of each.
    std::vector<std::pair<std::string, std::string>> outputs;
    // The paths whose access lists were read, each once.
    std::vector<std::string> secured;
    // Decides the result of the run: CheckConfiguration returns 1 only while this is still 0.
    // Warnings are counted for the summary and never change the result.
    int errors = 0;
    int warnings = 0;
};

void AddFinding(Check& check, bool error, const std::string& place, const std::string& what) {
    (error ? check.errors : check.warnings) += 1;
    // Places and findings carry the INI's own text, which may hold escapes.
    check.text += (error ? "error " : "warning ") + VisibleText(place) + ": " + VisibleText(what) + "\r\n";
}

void Error(Check& check, const std::string& place, const std::string& what) {
    AddFinding(check, true, place, what);
}

void Warning(Check& check, const std::string& place, const std::string& what) {
    AddFinding(check, false, place, what);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string LineOf(int line) { return "line " + std::to_string(line); }

// The slot that reads a section: Process0 to Process126 in plain decimal.
// Otherwise -1, and *plainName the section a slot would read when the name
// is "Process" with a slot's number written with leading zeros.
int SlotOfSection(const std::string& name, std::string* plainName) {
    // The length test asks for at least one character after "Process", so the bare word is turned
    // down here and digits below is never empty.
    if (name.size() <= 7 || !SameIniName(name.substr(0, 7), "Process")) return -1;
    std::string digits = name.substr(7);
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        // The number stops growing once it has reached SlotCount, so a long run of digits cannot
        // overflow the int. "Process99999" goes 9, 99, 999 and stays there, which is enough to be
        // refused below.
        if (number < SlotCount) number = number * 10 + (c - '0');
    }
    // This comes before the leading-zero test, so *plainName is never set to a slot that does not
    // exist: "Process0200" returns -1 and leaves it untouched.
    if (number >= SlotCount) return -1;
    // "Process007" returns -1 with *plainName set to "Process7". A single "0" is plain decimal and
    // passes, which the size test is there to allow.
    if (digits.size() > 1 && digits[0] == '0') {
        *plainName = "Process" + std::to_string(number);
        return -1;
    }
    return number;
}

// "Process" and digits, a number past the slots.
bool IsPastTheSlots(const std::string& name) {
    // Looks at the form alone and does not compare the number. It therefore also accepts
    // "Process5" and "Process007"; CheckText asks it only after both of those have been dealt
    // with.
    if (name.size() <= 7 || !SameIniName(name.substr(0, 7), "Process")) return false;
    return name.find_first_not_of("0123456789", 7) == std::string::npos;
}

// Edit distance without regard to ASCII case, an exchange of two neighbours
// counting as one edit.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] holds the fewest edits that turn the first i characters of a into the first j of b.
    // The extra row and column stand for the empty prefix, whose distance is the length of the
    // other side.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order cost one edit on top of the prefixes before them.
            // "Restrat" against "Restart" gives 1 here, where two replacements would give 2, so a
            // typing slip stays close to the key that was meant.
            if (i > 1 && j > 1 && AsciiLower(a[i - 1]) == AsciiLower(b[j - 2]) &&
                AsciiLower(a[i - 2]) == AsciiLower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The row of name among the keys of section; -1 when it is none of them.
int KnownIndex(const std::string& name, KeySection section) {
    for (int i = 0; i < KnownKeyCount; ++i)
        if (KeyBelongsTo(KnownKeys[i], section) && SameIniName(name, KnownKeys[i].name)) return i;
    return -1;
}

std::string UnknownKeyHint(const std::string& name, KeySection section) {
    for (int i = 0; i < KnownKeyCount; ++i) {
        if (!KeyBelongsTo(KnownKeys[i], section) && SameIniName(name, KnownKeys[i].name))
            return section == KeySection::Settings ? "; it is a key of the slot sections"
                                                   : "; it is a key of [Settings]";
    }
    const char* nearest = nullptr;
    size_t best = SIZE_MAX;
    for (const KnownKey& key : KnownKeys) {
        if (!KeyBelongsTo(key, section)) continue;
        size_t distance = Distance(name, key.name);
        if (distance < best) best = distance, nearest = key.name;
    }
    return nearest == nullptr ? "" : std::string("; the nearest known key is ") + nearest;
}

// Scans the text a second time beside ReadInteger, because the number alone does not tell why it
// differs from what was written. The cases are exclusive and tried in order, so a value yields at
// most one finding here.
void CheckInteger(Check& check, const std::string& place, const std::string& value, bool pause) {
    const char* text = value.c_str();
    const char* at = text;
    if (*at == '+' || *at == '-') ++at;
    const char* digits = at;
    uint64_t magnitude = 0;
    // Growth stops once the magnitude has passed UINT32_MAX. The largest value it can then reach
    // is about ten times that, which fits in 64 bits, so a digit string of any length is still
    // recognised as out of range.
    for (; *at >= '0' && *at <= '9'; ++at)
        if (magnitude <= UINT32_MAX) magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
    // The reading in the messages comes from the service's own conversion, not from magnitude, so
    // the user sees the number that will be used.
    int32_t reading = ReadInteger(text);
    std::string reads = Quoted(value) + " reads as " + std::to_string(reading);
    if (at == digits) {
        // An empty value, a lone sign and a word all end up here, since the scan did not move past
        // the optional sign.
        Warning(check, place, reads + ": no digits");
    } else if (magnitude > (text[0] == '-' ? 2147483648u : 2147483647u)) {
        // The limit depends on the sign: "-2147483648" is accepted, while "2147483648" without a
        // sign is one too many and is reported.
        Warning(check, place, reads + ": past the signed 32-bit range, held at the limit");
    } else if (*at != '\0') {
        // "5000ms" stops at the "m" and lands here. Because this case precedes the pause test,
        // such a value is not also measured against ten minutes.
        Warning(check, place, reads + ": what follows the digits is ignored");
    } else if (pause && reading > PauseWarningMilliseconds) {
        Warning(check, place, std::to_string(reading) + " milliseconds is over ten minutes");
    }
}

// "RestartEvery" and "RestartAt": a value the launch cannot read plans
// nothing, which is what nobody who wrote one meant.
void CheckPlan(Check& check, const std::string& place, const char* value, KeyKind kind) {
    if (value[0] == '\0') return;
    if (kind == KeyKind::TimesOfDay) {
        std::vector<int> times;
        if (!ReadTimesOfDay(value, &times))
            Error(check, place,
                  Quoted(value) + " is not a list of at most 24 times of day (03:30 or 03:30,15:30): no restart "
                                  "is planned by it");
        return;
    }
    uint64_t milliseconds = 0;
    if (!ReadDuration(value, &milliseconds))
        Error(check, place,
              Quoted(value) + " is not a duration of 1 s to 49 days (90s, 30m, 24h, 2d): no restart is planned by it");
    else if (milliseconds < 60000)
        Warning(check, place,
                Quoted(value) + " restarts the program more than once a minute, each time through its stop");
}

// "RestartAboveMemory" and "MemoryCheckSeconds": a mark the launch cannot
// read restarts nothing, and a period it cannot read is the default's.
void CheckMemoryKey(Check& check, const std::string& place, const char* value, KeyKind kind) {
    if (kind == KeyKind::MemoryMark) {
        uint64_t bytes = 0;
        if (!ReadMemoryMark(value, &bytes))
            Error(check, place, Quoted(value) + " is not a size above 0 (512M, 2G): no restart is made by it");
        return;
    }
    uint32_t milliseconds = 0;
    if (!ReadCheckSeconds(value, &milliseconds))
        Error(check, place,
              Quoted(value) + " is not a whole number of seconds from 1 to 86400: the memory is looked at every 10 s");
}

void CheckFlag(Check& check, const std::string& place, const std::string& value) {
    for (const char* plain : {"Yes", "Y", "No", "N", "1", "0"})
        if (SameIniName(value, plain)) return;
    // Written by a template from a YAML or JSON true, or by habit: meant as
    // yes, and the service takes it for no.
    for (const char* meantYes : {"True", "T", "On", "Enabled", "Enable"}) {
        if (!SameIniName(value, meantYes)) continue;
        Error(check, place, Quoted(value) + " means yes but reads as no: the service takes it for No; write Yes");
        return;
    }
    Warning(check, place,
            Quoted(value) + " reads as " + (ReadYesFlag(value.c_str()) ? "yes" : "no") + "; write Yes or No");
}

// "Priority", "Processors" and "MemoryLimit": a value the launch refuses or
// cannot read is an error (the program would run as without it); processors
// that this machine has none of, a warning.
void CheckBound(Check& check, const std::string& place, KeyKind kind, const std::string& value) {
    std::string shown = Quoted(value);
    if (kind == KeyKind::Priority) {
        ProgramPriority priority = ProgramPriority::Normal;
        BoundReading reading = ReadPriority(value.c_str(), &priority);
        if (reading == BoundReading::Refused)
            Error(check, place,
                  "Realtime is refused: a program at realtime priority can hang the machine; it would run at Normal");
        else if (reading == BoundReading::Unreadable)
            Error(check, place, shown + " is none of Idle, BelowNormal, Normal, AboveNormal and High; it would run at Normal");
    } else if (kind == KeyKind::Processors) {
        uint32_t named = 0;
        BoundReading reading = ReadProcessors(value.c_str(), &named);
        uint32_t own = 0, machine = 0;
        if (reading == BoundReading::Refused)
            Error(check, place,
                  shown + " names a processor past 31, which a 32-bit service cannot set; it would run on every processor");
        else if (reading == BoundReading::Unreadable)
            Error(check, place,
                  shown + " is not processor numbers and ranges such as 0-3,6; it would run on every processor");
        else if (reading == BoundReading::Set && os::GetOwnAffinityMasks(&own, &machine) && (named & machine) == 0)
            Warning(check, place,
                    shown + " names none of this machine's processors (" + FormatProcessors(machine) +
                        "); it would run on every processor");
    } else if (kind == KeyKind::MemoryLimit) {
        uint32_t bytes = 0;
        BoundReading reading = ReadMemoryLimit(value.c_str(), &bytes);
        if (reading == BoundReading::Refused)
            Error(check, place,
                  shown + " is 4 GiB or more, which a 32-bit service cannot set; it would run without a limit");
        else if (reading == BoundReading::Unreadable)
            Error(check, place, shown + " is not a size such as 512M or 2G; it would run without a limit");
    }
}

// A path the service may see otherwise than this console: on a network share
// or a drive mapped for the user who runs the check.
bool OnNetwork(const std::string& path) {
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
    // A path that is neither a double-backslash share nor starts with a drive letter and colon
    // counts as local; callers pass absolute paths where the answer matters.
    if (path.size() < 2 || path[1] != ':') return false;
    // GetDriveTypeA wants the root of the drive with its trailing backslash, so "Z:\tools\x.exe"
    // is cut to "Z:\" before asking.
    std::string root = path.substr(0, 2) + "\\";
    return os::GetDriveTypeA(root.c_str()) == os::DRIVE_REMOTE;
}

PathKind KindOf(const std::string& path) {
    uint32_t attributes = os::GetFileAttributesA(path.c_str());
    // Any failure counts as Missing, a refused access as well as an absent file. That is why
    // callers ask OnNetwork before they turn a missing path into an error.
    if (attributes == os::INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

// A file or folder that the service reads or runs, which someone other than
// the machine's administrators may change.
void CheckWriters(Check& check, const std::string& place, std::string path) {
    if (path.empty()) return;
    // Without the backslash, Windows takes "C:" for the current folder of that drive, and the
    // access list of some other folder would be read.
    if (path.size() == 2 && path[1] == ':') path += '\\';  // the folder of "C:\x.exe"
    for (const std::string& seen : check.secured)
        if (SameIniName(seen, path)) return;
    // Recorded before the access list is read, so a path that cannot be read is also reported
    // once. When ten slots run the same program, the finding appears under the first of them
    // alone.
    check.secured.push_back(path);
    std::string owner;
    // An object without a DACL grants everyone full access, which differs from one with an empty
    // list. The flag carries that difference to UntrustedWriters, since entries is empty in both
    // cases.
    bool hasDacl = true;
    std::vector<os::AccessEntry> entries;
    uint32_t error = os::GetNamedSecurityInfoA(path.c_str(), &owner, &hasDacl, &entries);
    // A missing path has no writers to report. Whether its absence is a mistake is for the
    // caller's own checks to say.
    if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND) return;
    if (error != 0) {
        Warning(check, place, "who may change " + path + " could not be read, error code = " + std::to_string(error));
        return;
    }
    for (const std::string& writer : UntrustedWriters(owner, hasDacl, entries))
        Warning(check, place,
                path + " can be changed by " + writer +
                    ", and with it what the service runs; only SYSTEM, Administrators and TrustedInstaller should");
}

// The program the command line runs, when it was found; empty otherwise.
std::string CheckProgram(Check& check, const std::string& place, const std::string& commandLine) {
    // The launch quotes a whole path with blanks: none of its prefixes runs.
    std::string launched = LaunchQuotes(commandLine.c_str()) ? "\"" + commandLine + "\"" : commandLine;
    ProgramResolution program = ResolveProgram(launched, check.search, KindOf);
    const char* notChecked = ", which the service's account may see otherwise; not checked";
    switch (program.outcome) {
        case ProgramResolution::Found:
            if (!program.alsoFound.empty()) {
                Error(check, place,
                      "program is ambiguous: " + program.path + " and " + program.alsoFound +
                          " both exist, and the service refuses to launch it; quote the path");
                return "";
            }
            if (!program.folderPast.empty()) {
                Error(check, place,
                      "program is ambiguous: " + program.path + " exists and so does the folder " +
                          program.folderPast + ", and the service refuses to launch it; quote the path");
                return "";
            }
            if (OnNetwork(program.path))
                Warning(check, place, "program " + program.path + " is on a network path" + notChecked);
            CheckWriters(check, place, program.path);
            CheckWriters(check, place, FolderOf(program.path));
            if (program.pastFirstBlank)
                Warning(check, place,
                        "unquoted path with blanks: Windows tries " + program.firstWord +
                            " first; put the program's path in double quotes");
            return program.path;
        case ProgramResolution::Folder:
            AddFinding(check, !OnNetwork(program.path), place, program.path + " is a folder, not a program");
            return "";
        case ProgramResolution::NotFound:
            break;
    }
    if (!program.searched) {
        if (OnNetwork(program.path))
            Warning(check, place, "program " + program.path + " is on a network path" + notChecked);
        else
            Error(check, place, "program " + program.path + " not found");
    } else if (check.foldersKnown) {
        Error(check, place,
              "program " + program.path +
                  " not found in the executable's folder, the service's working folder, "
                  "the system folders or the system PATH");
    } else {
        Warning(check, place,
                "program " + program.path +
                    " not found in the executable's folder; the other folders the service "
                    "searches could not be learnt");
    }
    return "";
}

void CheckWorkingDir(Check& check, const std::string& place, const std::string& workingDir) {
    // A relative folder resolves from the service's working folder, unlike an output file, which
    // resolves from the executable's folder.
    std::string folder = AbsolutePath(check.search.currentFolder, workingDir);
    PathKind kind = KindOf(folder);
    if (kind == PathKind::Folder) return;
    // Asked before the two errors, so a share that this console cannot reach gives a warning. A
    // network folder that was found has already returned above without a finding.
    if (OnNetwork(folder)) {
        Warning(check, place,
                "folder " + folder +
                    " is on a network path, which the service's account "
                    "may see otherwise; not checked");
    } else if (kind == PathKind::File) {
        Error(check, place, folder + " is a file, not a folder");
    } else {
        Error(check, place, "folder " + folder + " does not exist");
    }
}

// A path that is one of hosts, or a console or a port, as an error; 0 then.
// Judged as the service judges the file it opens, but with nothing opened
// for writing or made: by identity where the file exists, else by where its
// folder resolves to, else by its folded name, and the error says which.
int ReportHostFile(Check& check, const std::string& place, const std::string& path,
                   const std::vector<HostFile>& hosts, const char* consequence) {
    NamedJudgement judged = JudgeNamedPath(path, hosts);
    if (judged.file.verdict == Verdict::Device) {
        Error(check, place, path + " is a console or a port" + consequence);
        return 0;
    }
    if (judged.file.verdict != Verdict::HostFile) return 1;
    const char* how = judged.by == JudgedBy::Identity    ? "the same file"
                      : judged.by == JudgedBy::FinalPath ? "the same final path"
                                                         : "the same name";
    Error(check, place, path + " is the host's own file " + judged.file.host + " (" + how + ")" + consequence);
    return 0;
}

// The host's own file, or two slots that name one file: the program (the one
// launched second) runs with its output not kept.
void CheckOutputFile(Check& check, const std::string& section, const std::string& place) {
    char outputFile[TextRoom];
    GetConfigText(section.c_str(), "OutputFile", outputFile);
    if (outputFile[0] == '\0') return;
    // The file can be the program's own only where the pipe adds nothing.
    if (GetConfigFlag(section.c_str(), "OutputDirect")) {
        int32_t maxBytes = GetConfigInteger(section.c_str(), "OutputMaxBytes");
        bool stamped = GetConfigFlag(section.c_str(), "OutputTimestamps");
        bool rotated = maxBytes > 0;
        if (!OutputIsDirect(true, maxBytes, stamped))
            Warning(check, place + " OutputDirect",
                    std::string("ignored with ") + (rotated ? "OutputMaxBytes other than 0" : "OutputTimestamps") +
                        ": the output goes through the pipe");
    }
    std::string keyPlace = place + " OutputFile";
    const char* notKept = ": the program would run with its output not kept";
    if (IsDriveRelative(outputFile)) {
        Error(check, keyPlace, std::string(outputFile) + " is relative to whatever folder its drive was last in" + notKept);
        return;
    }
    std::string path = AbsolutePath(check.search.moduleFolder, outputFile);
    if (!ReportHostFile(check, keyPlace, path, HostFiles(), notKept)) return;
    // The null device and a pipe have no folder to look at.
    if (WhatPathNames(path) != PathNames::File) return;
    // The launch cannot open such a file: the program would run with its
    // output not kept. A warning, as the folder may be made before the start.
    std::string folder = FolderOf(path);
    if (OnNetwork(path)) {
        // Seen otherwise by the service's account: not checked.
    } else if (KindOf(path) == PathKind::Folder) {
        Warning(check, place + " OutputFile", path + " is a folder: the program would run with its output not kept");
    } else if (!folder.empty() && KindOf(folder) != PathKind::Folder) {
        Warning(check, place + " OutputFile",
                "folder " + folder + " does not exist: the program would run with its output not kept");
    }
    for (const auto& [earlier, earlierPlace] : check.outputs) {
        if (SameIniName(earlier, path)) {
            Warning(check, place + " OutputFile",
                    path + " is also the output file of " + earlierPlace +
                        ": only the program launched first has its output kept");
            return;
        }
    }
    check.outputs.emplace_back(path, place);
}

// "ReadyWhen" and "DoneExitCodes": a form the launch cannot read is an
// error (the launch loop waits "PauseStart" instead); one that cannot come
// true as set is a warning.
void CheckReadiness(Check& check, const std::string& section, const std::string& place) {
    char readyWhen[TextRoom], outputFile[TextRoom], doneCodes[TextRoom];
    GetConfigText(section.c_str(), "ReadyWhen", readyWhen);
    GetConfigText(section.c_str(), "OutputFile", outputFile);
    GetConfigText(section.c_str(), "DoneExitCodes", doneCodes);
    std::string readyPlace = place + " ReadyWhen";
    ReadyRule rule = ParseReadyWhen(readyWhen);
    switch (rule.kind) {
        case ReadyKind::Invalid: {
            // Tells a bad port number from an unknown form. "port:70000" has "port" before the
            // colon and gets the message about the range; "8080" has no colon and gets the list of
            // forms.
            const char* rest = std::strchr(readyWhen, ':');
            bool port = rest != nullptr && SameIniName(std::string(readyWhen, static_cast<size_t>(rest - readyWhen)), "port");
            Error(check, readyPlace,
                  Quoted(readyWhen) +
                      (port ? " is not a TCP port from 1 to 65535"
                            : " is none of port:N, file:PATH, exited and output:TEXT") +
                      "; the start waits PauseStart instead");
            break;
        }
        case ReadyKind::Output:
            // The missing OutputFile is looked at first, because without one there is no captured
            // output and the question of direct or piped does not arise.
            if (outputFile[0] == '\0')
                Warning(check, readyPlace, "output: needs an OutputFile, which captures the output; never ready");
            else if (OutputIsDirect(GetConfigFlag(section.c_str(), "OutputDirect"),
                                    GetConfigInteger(section.c_str(), "OutputMaxBytes"),
                                    GetConfigFlag(section.c_str(), "OutputTimestamps")))
                Warning(check, readyPlace,
                        "output: with OutputDirect: the output goes to the file, not through the pipe; never ready");
            break;
        case ReadyKind::Exited:
            if (GetConfigFlag(section.c_str(), "Restart"))
                Warning(check, readyPlace,
                        "exited with Restart yes: the program is launched again after it ends; use Restart no");
            break;
        case ReadyKind::File: {
            // Only the folder is tested. The file itself may rightly be absent now, since its
            // appearance is what the start waits for; a missing local folder, though, is reported.
            std::string folder = FolderOf(AbsolutePath(check.search.moduleFolder, rule.text));
            if (!folder.empty() && KindOf(folder) != PathKind::Folder && !OnNetwork(folder))
                Warning(check, readyPlace, "folder " + folder + " does not exist; never ready");
            break;
        }
        case ReadyKind::None:
        case ReadyKind::Port:
            break;
    }
    DoneCodes codes{};
    // Receives the text at which the parsing failed, and two failures are told apart by it. With
    // the table full and bad made only of digits, minus signs and blanks, there were too many
    // codes; otherwise, as with "1x", the text itself is no code.
    std::string bad;
    if (!ParseDoneExitCodes(doneCodes, &codes, &bad))
        Error(check, place + " DoneExitCodes",
              codes.count == MaxDoneCodes && !bad.empty() && bad.find_first_not_of("0123456789- ") == std::string::npos
                  ? "more than " + std::to_string(MaxDoneCodes) + " exit codes; the rest are ignored"
                  : Quoted(bad) + " is not an exit code (a decimal number, codes separated by commas); ignored");
}

// A protected value that the service could not use, found before the
// service refuses it with 13. The clear text is wiped at once and never
// shown.
void CheckProtected(Check& check, const std::string& place, const char* value) {
    // The subtracted 1 is the prefix's terminating null. The caller must have seen
    // IsProtectedValue accept the value, or this would point at the wrong place.
    const char* text = value + sizeof ProtectedPrefix - 1;
    unsigned char blob[TextRoom];
    size_t size = 0;
    // The tests go from the plainest mistake to the subtlest: nothing there, not base64, wrong
    // shape, and at last the unprotecting itself. Each returns, so the user gets the one message
    // that fits.
    if (*text == '\0') {
        Error(check, place, "nothing follows \"protected:\"; put the whole line that quorvane -p prints");
        return;
    }
    if (!DecodeBase64(text, std::strlen(text), blob, sizeof blob, &size)) {
        Error(check, place, "what follows \"protected:\" is not base64; put the whole line that quorvane -p prints");
        return;
    }
    // Tested before the unprotecting, so that a value of the wrong shape is not reported as one
    // that belongs to another machine.
    if (!HasProtectedBlobShape(blob, size)) {
        Error(check, place, "the protected value is not one that quorvane -p makes");
        return;
    }
    char clear[TextRoom];
    uint32_t error = 0;
    if (UnprotectValue(value, clear, &error)) {
        // Success leaves no finding. The clear text was needed only to prove that the value can be
        // read, so it does not outlive this block.
        os::WipeMemory(clear, sizeof clear);
        return;
    }
    Error(check, place,
          "cannot be unprotected on this machine, error code = " + std::to_string(error) +
              "; protect it again with quorvane -p on the machine that runs the service");
}

// A console program seldom reads the quit message that a stop sends by
// default: it is then ended after "PauseEnd" without a chance to leave.
void CheckStopRequest(Check& check, const std::string& section, const std::string& place,
                      const std::string& program, ProgramSubsystem subsystem) {
    char value[TextRoom];
    GetConfigText(section.c_str(), "StopRequest", value);
    StopRequest request = StopRequest::Quit;
    if (!ParseStopRequest(value, &request)) {
        Warning(check, place + " StopRequest",
                Quoted(value) + " is none of Quit, CtrlC, Close and All: a stop sends the quit message");
        return;
    }
    if (request != StopRequest::Quit || program.empty()) return;
    if (subsystem == ProgramSubsystem::Console)
        Warning(check, place + " StopRequest",
                program +
                    " is a console program, which sees the quit message only if its main thread runs "
                    "a message loop: without one it is ended after \"PauseEnd\"; set StopRequest=CtrlC");
}

// "AliveWhen", its own or the default of [Settings]: a sign the looks could
// not read or see looks for nothing, which is not what anyone who wrote one
// meant.
void CheckAlive(Check& check, const std::string& section, const std::string& place) {
    std::string plainName;
    int slot = SlotOfSection(section, &plainName);
    if (slot < 0) return;
    char sign[TextRoom], timeout[TextRoom], every[TextRoom];
    GetSlotConfigText(slot, "AliveWhen", sign);
    if (sign[0] == '\0') return;
    std::string signPlace = place + " AliveWhen";
    ReadyRule rule = ParseAliveWhen(sign);
    if (rule.kind == ReadyKind::Invalid) {
        Error(check, signPlace,
              Quoted(sign) + " is none of port:N, file:PATH and output:TEXT (exited is no sign of life): none is "
                             "looked for");
        return;
    }
    if (rule.kind == ReadyKind::Output) {
        char outputFile[TextRoom];
        GetConfigText(section.c_str(), "OutputFile", outputFile);
        bool direct = OutputIsDirect(GetConfigFlag(section.c_str(), "OutputDirect"),
                                     GetConfigInteger(section.c_str(), "OutputMaxBytes"),
                                     GetConfigFlag(section.c_str(), "OutputTimestamps"));
        if (outputFile[0] == '\0' || direct)
            Error(check, signPlace,
                  std::string("output: needs an OutputFile captured through the pipe (not OutputDirect): no line "
                              "is ever seen and the program is restarted every AliveTimeout"));
    }
    GetSlotConfigText(slot, "AliveTimeout", timeout);
    GetSlotConfigText(slot, "AliveEvery", every);
    if (ReadInteger(timeout) < ReadInteger(every))
        Warning(check, place + " AliveTimeout",
                std::string(timeout) + " ms is shorter than AliveEvery (" + every +
                    " ms): a look may not come within it");
}

// A mark at or above the slot's memory limit (each from its section or from
// "Settings") never restarts it: the limit refuses the allocations first.
void CheckMarkAgainstLimit(Check& check, const std::string& section, const std::string& place) {
    std::string plainName;
    int slot = SlotOfSection(section, &plainName);
    if (slot < 0) return;
    char values[2][TextRoom];
    GetSlotConfigText(slot, "RestartAboveMemory", values[0]);
    if (values[0][0] == '\0') return;
    GetSlotConfigText(slot, "MemoryLimit", values[1]);
    uint64_t mark = 0;
    uint32_t limit = 0;
    if (!ReadMemoryMark(values[0], &mark) || mark == 0) return;
    if (ReadMemoryLimit(values[1], &limit) != BoundReading::Set || limit == 0 || mark < limit) return;
    Warning(check, place + " RestartAboveMemory",
            Quoted(values[0]) + " is at or above the slot's MemoryLimit " + Quoted(values[1]) +
                ": the limit refuses the program's memory before the mark is passed, so no restart is made by it");
}

void CheckSlot(Check& check, const std::string& section, const std::string& place) {
    char commandLine[TextRoom], workingDir[TextRoom], userName[TextRoom], password[TextRoom];
    GetConfigText(section.c_str(), "CommandLine", commandLine);
    GetConfigText(section.c_str(), "WorkingDir", workingDir);
    GetConfigText(section.c_str(), "UserName", userName);
    GetConfigText(section.c_str(), "Password", password);
    bool configured = IsConfiguredCommandLine(commandLine);
    std::string program;
    ProgramSubsystem subsystem = ProgramSubsystem::Unknown;
    if (commandLine[0] != '\0' && !configured) {
        Warning(check, place + " CommandLine",
                Quoted(commandLine) + " has 4 characters or fewer: the slot is not configured");
    } else if (configured) {
        program = CheckProgram(check, place + " CommandLine", commandLine);
        std::string head;
        // Unread, the program is taken for what it may be: nothing is said of it.
        if (!program.empty() && os::ReadFileStart(program.c_str(), ProgramHeadBytes, &head))
            subsystem = SubsystemOf(program, head);
        if (subsystem == ProgramSubsystem::NotExecutable && !OnNetwork(program))
            Error(check, place + " CommandLine",
                  "program " + program +
                      " is not an executable (it does not begin as one): the launch fails with error 193");
        if (workingDir[0] != '\0') CheckWorkingDir(check, place + " WorkingDir", workingDir);
    }
    if (configured) CheckOutputFile(check, section, place);
    if (configured) CheckAlive(check, section, place);
    if (configured) CheckMarkAgainstLimit(check, section, place);
    if (configured) CheckReadiness(check, section, place);
    if (configured) CheckStopRequest(check, section, place, program, subsystem);
    if (userName[0] != '\0' && password[0] == '\0')
        Warning(check, place + " UserName",
                "given without Password, so it is ignored: the program runs as the service's account");
    if (IsProtectedValue(password))
        CheckProtected(check, place + " Password", password);
    else if (password[0] != '\0')
        Warning(check, place + " Password", "in clear text; protect it with quorvane -p");
    os::WipeMemory(password, sizeof password);
}

void CheckKeys(Check& check, const IniSection& section, KeySection kind, const std::string& place) {
    for (size_t i = 0; i < section.entries.size(); ++i) {
        const IniEntry& entry = section.entries[i];
        if (!entry.isSetting) {
            Warning(check, place, LineOf(entry.line) + " has no \"=\" and is never read");
            continue;
        }
        std::string keyPlace = place + " " + entry.name;
        int index = KnownIndex(entry.name, kind);
        if (index < 0) {
            Warning(
                check, keyPlace,
                "unknown key (" + LineOf(entry.line) + "), never read" + UnknownKeyHint(entry.name, kind));
            continue;
        }
        const IniEntry* first = nullptr;
        for (size_t j = 0; j < i && first == nullptr; ++j)
            if (section.entries[j].isSetting && SameIniName(section.entries[j].name, entry.name))
                first = &section.entries[j];
        if (first != nullptr) {
            Warning(check, keyPlace,
                    "given twice (lines " + std::to_string(first->line) + " and " +
                        std::to_string(entry.line) + "); the first value counts");
            continue;
        }
        if (entry.value.size() >= TextRoom)
            Warning(check, keyPlace,
                    "a value of " + std::to_string(entry.value.size()) + " characters is cut at 499");
        const KnownKey& key = KnownKeys[index];
        char value[TextRoom];
        GetConfigText(section.name.c_str(), ConfigKey::At(index), value);
        if (key.kind == KeyKind::Integer || key.kind == KeyKind::Pause)
            CheckInteger(check, keyPlace, value, key.kind == KeyKind::Pause);
        else if (key.kind == KeyKind::Flag)
            CheckFlag(check, keyPlace, value);
        else if (key.kind == KeyKind::Duration || key.kind == KeyKind::TimesOfDay)
            CheckPlan(check, keyPlace, value, key.kind);
        else if (key.kind == KeyKind::MemoryMark || key.kind == KeyKind::CheckPeriod)
            CheckMemoryKey(check, keyPlace, value, key.kind);
        else if (key.kind == KeyKind::Priority || key.kind == KeyKind::Processors || key.kind == KeyKind::MemoryLimit)
            CheckBound(check, keyPlace, key.kind, value);
    }
}

// --- The environment sections and the service's properties ---------------

// The slot of "[ProcessN Environment]", N in plain decimal; -1 otherwise.
int EnvironmentSlotOf(const std::string& name) {
    constexpr size_t Suffix = sizeof " Environment" - 1;
    // Keeps the subtraction below from wrapping around, as size_t has no negative values.
    if (name.size() <= Suffix) return -1;
    std::string plainName;
    // Cuts the last 12 characters whatever they are: "Process3 Environment" has 20 and leaves
    // "Process3". The comparison with the rebuilt name at the end proves that they were the right
    // ones.
    int slot = SlotOfSection(name.substr(0, name.size() - Suffix), &plainName);
    if (slot < 0) return -1;
    char section[TextRoom];
    FormatEnvironmentSection(slot, section);
    return SameIniName(name, section) ? slot : -1;
}

bool NameSuggestsSecret(const std::string& name) {
    std::string upper;
    // Raises a to z alone, by the fixed distance of 32 between the two cases in ASCII; other bytes
    // pass unchanged, whatever the locale.
    for (char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    for (const char* word : {"PASSWORD", "SECRET", "TOKEN", "KEY"})
        if (upper.find(word) != std::string::npos) return true;
    return false;
}

// The lines as the launch reads them: a value is taken as written, and a
// secret in the clear is in the INI for anyone who can read it.
void CheckEnvironment(Check& check, const IniSection& section, const std::string& place) {
    for (const IniEntry& entry : section.entries) {
        if (!entry.isSetting) {
            Warning(check, place, LineOf(entry.line) + " has no \"=\" and sets nothing");
        } else if (entry.name.empty()) {
            // The name ends at the first "=", so a line such as "=X=1" has an empty name and not
            // the name "=X".
            Warning(check, place,
                    LineOf(entry.line) + " has no name before its \"=\" (a name cannot hold \"=\") and sets nothing");
        } else if (IsProtectedValue(entry.value.c_str())) {
            // The value is taken from the file's text, as no table of known keys covers these
            // freely chosen names.
            CheckProtected(check, place + " " + entry.name, entry.value.c_str());
        } else if (NameSuggestsSecret(entry.name) && !entry.value.empty()) {
            // The finding names the variable but not its value, so the report can be passed on
            // without the secret.
            Warning(check, place + " " + entry.name,
                    "in clear text; protect it with quorvane -p and put the value it prints after the name");
        }
    }
}

// The block a configured slot's launch writes, read through the same lookups:
// a section past the lookup's room, or lines whose variables alone (the
// service's own not counted, a protected value counted as empty) pass the
// block's limit, are refused at every launch.
void CheckEnvironmentSize(Check& check, int slot, const std::string& place) {
    char section[TextRoom];
    FormatEnvironmentSection(slot, section);
    std::vector<std::string> common, lines;
    if (!GetConfigSection("Environment", &common) || !GetConfigSection(section, &lines)) {
        Error(check, place,
              std::string("[Environment] or [") + section + "] is longer than " + std::to_string(SectionRoom) +
                  " characters: the service refuses to launch it");
        return;
    }
    if (common.empty() && lines.empty()) return;
    size_t length = 1;  // the block's last null
    for (const EnvironmentVariable& variable : BuildEnvironment({}, common, lines))
        length += variable.name.size() + (variable.isProtected ? 0 : variable.value.size()) + 2;
    if (length > EnvironmentLimit)
        Error(check, place,
              std::string("the environment that [Environment] and [") + section + "] set takes " +
                  std::to_string(length) + " characters without the service's own, past the " +
                  std::to_string(EnvironmentLimit) + " a block holds: the service refuses to launch it");
}

void CheckSlotEnvironment(Check& check, const IniSection& section, int slot, const std::string& place) {
    CheckEnvironment(check, section, place);
    char slotSection[TextRoom], commandLine[TextRoom];
    FormatSlotSection(slot, slotSection);
    // Looks up the slot's own section by name, so it does not matter whether that section stands
    // before or after this one in the file.
    GetConfigText(slotSection, "CommandLine", commandLine);
    if (!IsConfiguredCommandLine(commandLine))
        Warning(check, place, std::string("never read: [") + slotSection + "] has no CommandLine");
}

// Replaced whole at every publication: a host file there would be lost.
void CheckMetricsFile(Check& check) {
    char value[TextRoom];
    GetConfigText("Settings", "MetricsFile", value);
    if (value[0] == '\0') return;
    const char* none = ": the service would write no metrics file";
    if (IsDriveRelative(value)) {
        Error(check, "[Settings] MetricsFile",
              std::string(value) + " is relative to whatever folder its drive was last in" + none);
        return;
    }
    std::string path = AbsolutePath(check.search.moduleFolder, value);
    std::vector<HostFile> hosts = HostFilesButMetrics();
    if (!ReportHostFile(check, "[Settings] MetricsFile", path, hosts, none) ||
        !ReportHostFile(check, "[Settings] MetricsFile", path + ".new", hosts, none))
        return;
    // As the service's start goes on to refuse it.
    if (!EndsInProm(value))
        Error(check, "[Settings] MetricsFile",
              Quoted(value) + " does not end in .prom, the only files the collector reads" + none);
    else if (!ReplacementFits(path.c_str()))
        Error(check, "[Settings] MetricsFile", path + " is longer than 255 characters" + none);
}

void CheckServiceProperties(Check& check) {
    char startType[TextRoom], dependencies[TextRoom];
    GetConfigText("Settings", "StartType", startType);
    uint32_t type = 0;
    bool delayed = false;
    // The type and the delay flag are wanted by ReadStartType but not used here; the check needs
    // only its verdict on the text.
    if (!ReadStartType(startType, &type, &delayed))
        Error(check, "[Settings] StartType",
              Quoted(startType) + " is none of Automatic, Delayed and Manual: -i and -c refuse it");
    GetConfigText("Settings", "DependOnService", dependencies);
    std::vector<std::string> names = SplitServiceNames(dependencies);
    // Without dependencies the Service Control Manager is not opened at all, so a refused
    // connection cannot cause a warning about a setting that is not in use.
    if (names.empty()) return;
    std::string place = "[Settings] DependOnService";
    // Asks for no more than the right to connect, which is enough to look up services by name, so
    // that the check does not demand the rights of an installation.
    os::Handle manager = os::OpenSCManagerA(nullptr, nullptr, os::SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        uint32_t error = os::GetLastError();
        Warning(check, place, "the installed services cannot be listed, error code = " + std::to_string(error));
        return;
    }
    for (const std::string& name : names) {
        // Opening serves only to learn whether the service exists. Nothing is queried, and the
        // handle is closed at once.
        os::Handle service = os::OpenServiceA(manager, name.c_str(), os::SERVICE_QUERY_STATUS);
        if (service != nullptr) {
            os::CloseServiceHandle(service);
            continue;
        }
        uint32_t error = os::GetLastError();
        // Other errors, such as a refused access, do not prove that the service is absent, so they
        // get a message of their own.
        if (error == os::ERROR_SERVICE_DOES_NOT_EXIST)
            Warning(check, place, "service " + name + " is not installed; the service cannot start until it is");
        else
            Warning(check, place, "service " + name + " cannot be looked up, error code = " + std::to_string(error));
    }
    os::CloseServiceHandle(manager);
}

// A staged file that is not an INI fails the check: a roll-out's gate must
// not pass a render gone wrong, a binary or a file of another kind. The live
// one is read all the same, and warned of.
void CheckText(Check& check, const IniText& ini, bool staged) {
    if (ini.foreignLine != 0) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", ini.foreignByte);
        AddFinding(check, staged, IniPath,
                   std::string("holds the byte ") + byte + " (line " + std::to_string(ini.foreignLine) +
                       "), which no text file holds: it is not an INI");
    }
    bool read = false;  // a section the service reads
    if (ini.utf8ByteOrderMark)
        Warning(check, IniPath,
                "begins with a UTF-8 byte-order mark, which Windows may read as part of "
                "the first line; save the file as ANSI");
    for (size_t i = 0; i < ini.sections.size(); ++i) {
        const IniSection& section = ini.sections[i];
        std::string place = "[" + section.name + "]";
        if (section.line == 0) {
            Warning(check, place, "the lines before the first section are never read");
            continue;
        }
        const IniSection* first = nullptr;
        for (size_t j = 0; j < i && first == nullptr; ++j)
            if (ini.sections[j].line != 0 && SameIniName(ini.sections[j].name, section.name))
                first = &ini.sections[j];
        if (first != nullptr) {
            Warning(check, place,
                    "section given twice (lines " + std::to_string(first->line) + " and " +
                        std::to_string(section.line) + "); only the first is read");
            continue;
        }
        if (SameIniName(section.name, "Settings")) {
            read = true;
            CheckKeys(check, section, KeySection::Settings, place);
            continue;
        }
        if (SameIniName(section.name, "Environment")) {
            read = true;
            CheckEnvironment(check, section, place);
            continue;
        }
        if (int slot = EnvironmentSlotOf(section.name); slot >= 0) {
            read = true;
            CheckSlotEnvironment(check, section, slot, place);
            continue;
        }
        std::string plainName;
        if (int slot = SlotOfSection(section.name, &plainName); slot >= 0) {
            read = true;
            CheckKeys(check, section, KeySection::Slot, place);
            CheckSlot(check, section.name, place);
            char commandLine[TextRoom];
            GetConfigText(section.name.c_str(), "CommandLine", commandLine);
            if (IsConfiguredCommandLine(commandLine)) CheckEnvironmentSize(check, slot, place);
            continue;
        }
        std::string never = "section never read (" + LineOf(section.line) + ")";
        if (!plainName.empty())
            Warning(check, place, never + "; slot numbers are plain decimal: [" + plainName + "]");
        else if (IsPastTheSlots(section.name))
            Warning(check, place, never + "; the slots are [Process0] to [Process126]");
        else
            Warning(check, place,
                    never + "; the service reads [Settings], [Environment], [Process0] to [Process126] "
                            "and [Process0 Environment] to [Process126 Environment]");
    }
    if (!read)
        AddFinding(check, staged, IniPath,
                   "has no section the service reads: it is not an INI, and every setting would be at its default");
}

// "-a" shows only what stops it: the errors and the summary, and nothing
// when there is none.
bool ErrorsOnly = false;

std::string ErrorLines(const std::string& findings) {
    std::string errors;
    for (size_t at = 0, end; at < findings.size(); at = end) {
        end = findings.find("\r\n", at) + 2;
        if (findings.compare(at, 6, "error ") == 0) errors += findings.substr(at, end - at);
    }
    return errors;
}

}  // namespace

int CheckBeforeApplying() {
    ErrorsOnly = true;
    int passed = CheckConfiguration(nullptr);
    ErrorsOnly = false;
    return passed;
}

int CheckConfiguration(const char* iniPath) {
    // A file named on the command line is checked as the live one would be:
    // it takes IniPath's place for this run, which starts no other thread, and
    // relative paths inside it still resolve from the executable's folder.
    if (iniPath != nullptr) {
        char full[TextRoom];
        uint32_t length = os::GetFullPathNameA(iniPath, TextRoom, full);
        if (length == 0) {
            uint32_t error = os::GetLastError();
            SayFailure(std::string("cannot resolve the path ") + iniPath, error);
            return 0;
        }
        if (length >= TextRoom) {
            SayProblem(std::string("the path ") + iniPath + " is longer than 499 characters");
            return 0;
        }
        std::memcpy(IniPath, full, length + 1);
    }
    Check check;
    check.search.moduleFolder = FolderOf(ModulePath);
    std::string folders;
    check.foldersKnown = os::GetServiceSearchFolders(&folders) != 0;
    if (!check.foldersKnown) {
        uint32_t error = os::GetLastError();
        Warning(check, IniPath,
                "the folders the service searches for programs could not be learnt, "
                "error code = " +
                    std::to_string(error));
    }
    check.search.folders = SplitSearchFolders(folders);
    check.search.currentFolder = check.search.folders.empty() ? "" : check.search.folders.front();

    std::string content;
    if (os::ReadWholeFile(IniPath, &content)) {
        CheckWriters(check, IniPath, IniPath);
        CheckWriters(check, IniPath, check.search.moduleFolder);
        CheckText(check, ParseIniText(content), iniPath != nullptr);
        CheckServiceProperties(check);
        CheckMetricsFile(check);
    } else {
        uint32_t error = os::GetLastError();
        bool missing = error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND;
        // The live service runs without its INI, at the defaults; a file named
        // to be checked is one to be moved into place, and a gate must not pass
        // a render that never came or a mistyped name.
        if (missing && iniPath == nullptr)
            Warning(check, IniPath, "not found: every setting is at its default, so no slot is configured");
        else if (missing)
            Error(check, IniPath, "not found: there is no file to check");
        else if (error == os::ERROR_NOT_SUPPORTED)
            Error(check, IniPath, "is no file on a disk but a device or a pipe: there is no INI to check");
        else
            Error(check, IniPath, "cannot be read, error code = " + std::to_string(error));
    }

    auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    std::string summary = VisibleText(IniPath) + ": " + count(check.errors, "error") + ", " +
                          count(check.warnings, "warning") + "\r\n";
    check.text = ErrorsOnly ? (check.errors == 0 ? "" : ErrorLines(check.text) + summary) : check.text + summary;
    if (!check.text.empty()) os::WriteStandardOutput(check.text.data(), check.text.size());
    return check.errors == 0 ? 1 : 0;
}
