// The three forms of "-s": the table for a console, one JSON object, and the
// Prometheus text exposition format. Pure: everything they show is worked out
// beforehand into the views below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "status/status_decision.h"

struct ServiceView {
    std::string name;
    uint32_t state;  // as the manager reports it
    uint32_t pid;    // 0 when it reports none
    bool up;         // running or paused, and its process is there
    bool installed = true;  // false: the manager knows no such service
    bool processGone = false;  // the process the manager names is not there
};

// What a slot's program uses, read when the status is asked for.
struct SlotFigures {
    std::optional<uint64_t> memoryBytes;      // its commit charge, summed over its job's processes
    std::optional<uint64_t> cpuMilliseconds;  // since its launch
    bool capped = false;  // a process's memory could not be told past 4 GiB: at least memoryBytes
};

struct SlotView {
    int slot;
    SlotShown state;
    std::optional<uint32_t> pid;
    std::optional<std::string> started;  // local time, ISO 8601 with the UTC offset
    std::optional<uint64_t> startUnixSeconds;
    std::optional<uint64_t> uptimeMilliseconds;
    uint32_t restarts;
    std::optional<uint32_t> lastExitCode;
    std::optional<uint64_t> nextLaunchMilliseconds;
    std::string commandLine;  // bytes of the ANSI code page
    std::optional<uint64_t> readyMilliseconds;  // after its start, once a launch loop saw it ready
    std::string program = "";  // the program's file name, without its folder or arguments
    std::optional<uint64_t> nextPlannedMilliseconds = std::nullopt;  // until the next planned restart of a program that runs
    std::optional<std::string> nextPlanned = std::nullopt;  // its local time, ISO 8601 with the UTC offset
    uint32_t plannedRestarts = 0;
    uint32_t memoryRestarts = 0;  // restarts above its memory mark
    SlotFigures figures = {};     // what its program uses, when it runs and could be read
    std::string launchDigest = "";  // of its last launch; empty before any
};

// The exit status of "-s" for what it shows: slots null when they cannot be
// told. "-s json"'s healthy is this being 0.
int StatusExitCodeOf(const ServiceView& service, const std::vector<SlotView>* slots);

// slots: null when they cannot be told. width: the most columns a line may
// take, the command line cut with "..." to fit; 0 for no limit.
std::string FormatTable(const ServiceView& service, const std::vector<SlotView>* slots, size_t width);
std::string FormatJson(const ServiceView& service, const std::vector<SlotView>* slots);
// version: the build's; publishedUnixSeconds: when the status was published,
// none when there is none.
std::string FormatPrometheus(const ServiceView& service, const std::vector<SlotView>& slots,
                             const std::string& version, std::optional<uint64_t> publishedUnixSeconds);

// The view of a slot that the status file records, in the state decided for
// it; exitCodeSeen: the exit code read from a program that ended unnoticed.
// All but the local launch time, which needs the platform. now: a FILETIME.
SlotView SlotViewOf(const SlotEntry& entry, SlotShown state, std::optional<uint32_t> exitCodeSeen, uint64_t now,
                    bool wholeIsProgram);
// A slot that the INI configures and the status file does not know: empty.
SlotView ConfiguredSlotView(int slot, const std::string& commandLine);

// The Prometheus text that the service writes for itself ("MetricsFile"):
// its slots as it recorded them, each in the state that a look at it decided
// (looks, in the record's order, as "-s" decides them), the service up or, at
// its end, down. launchQuotes: whether a launch takes a command line whole
// for the program.
// figures: per slot of the record, in its order, what each program uses
// (none: nothing is shown of it).
std::string MetricsText(const std::string& serviceName, bool serviceUp, const StatusRecord& record,
                        const std::vector<SlotLook>& looks, const std::string& version,
                        bool (*launchQuotes)(const char* commandLine),
                        const std::vector<SlotFigures>* figures = nullptr);

// The file name of the program that a command line runs: of the whole
// command line when the launch takes it whole for the program (a path with
// blanks that it quotes), else of its first token, quoted or not.
std::string ProgramFileName(std::string_view commandLine, bool wholeIsProgram);

// --- The pieces, for their own tests ---
// The Unicode character of a Windows-1252 byte. The five bytes that code page
// leaves undefined map to the C1 controls of the same number, as Windows'
// conversion does.
uint32_t Windows1252ToUnicode(unsigned char byte);
std::string Utf8FromWindows1252(std::string_view text);
// A JSON string in double quotes, ASCII only: quotes, backslashes and control
// characters escaped, everything past ASCII as \uXXXX.
std::string JsonString(std::string_view text);
// The text for a console: the C0 control characters and DEL as "\x1b" (two
// lower-case hex digits), so that nothing an INI or a program holds reaches
// the terminal as an escape sequence; every other byte as it is.
std::string VisibleText(std::string_view text);
// A Prometheus label value (without its quotes): backslash, double quote and
// line feed escaped, in UTF-8.
std::string PrometheusLabelValue(std::string_view text);
// "2026-12-24T09:03:07+01:00".
std::string IsoLocalTime(const os::SystemTime& local, int offsetMinutes);
// "2026-12-24T09:03:07.250+01:00".
std::string IsoLocalTimeMilliseconds(const os::SystemTime& local, int offsetMinutes);
// Milliseconds as a Prometheus value in seconds: "1.5", "0.025", "12".
std::string SecondsText(uint64_t milliseconds);
// Bytes for the table: "512K", "201.3M", "2.0G"; "-" for none.
std::string ShortSize(std::optional<uint64_t> bytes);
// "3d04h", "2h03m", "5m07s", "12s".
std::string ShortDuration(uint64_t milliseconds);
// Seconds since 1970 (UTC) of a FILETIME count; 0 before 1970.
uint64_t UnixSeconds(uint64_t fileTime);
