#include "status/status_forms.h"

#include <algorithm>
#include <cstdio>

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr uint16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to three bytes, enough for codes up to 0xFFFF, and the code page table holds none
// above that. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Number(uint64_t value) { return std::to_string(value); }

template <typename T>
std::string JsonValue(const std::optional<T>& value) {
    return value ? Number(*value) : "null";
}

std::string Or(const std::optional<std::string>& text, const char* none) { return text ? *text : none; }

std::string ServiceStateWord(const ServiceView& service) {
    return service.installed ? ServiceStateName(service.state) : "not-installed";
}

std::string ServiceLine(const ServiceView& service) {
    std::string line = "Service " + VisibleText(service.name) + ": " + ServiceStateName(service.state);
    // Running or paused but not up: the manager names a process that is gone.
    // In any other state (a stop pending, say) only the look at it tells.
    bool gone = service.processGone ||
                (!service.up && (service.state == os::SERVICE_RUNNING || service.state == os::SERVICE_PAUSED));
    if (service.pid != 0 && service.state != os::SERVICE_STOPPED)
        line += gone ? ", but its process " + Number(service.pid) + " is gone" : ", process " + Number(service.pid);
    return line + "\r\n";
}

}  // namespace

// Byte 0x80 gives 0x20AC through the table, while 0xE9 lies outside its range and is its own code
// point.
uint32_t Windows1252ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : byte;
}

std::string Utf8FromWindows1252(std::string_view text) {
    std::string out;
    for (char c : text) AppendUtf8(&out, Windows1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        uint32_t c = Windows1252ToUnicode(static_cast<unsigned char>(ch));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string VisibleText(std::string_view text) {
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

// Escaping after the conversion is sound because every byte of a multi-byte UTF-8 sequence is 0x80
// or higher and cannot be mistaken for a backslash, a quote or a line feed.
std::string PrometheusLabelValue(std::string_view text) {
    std::string out;
    for (char c : Utf8FromWindows1252(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The time is taken as local already: the offset is printed, not applied. The sign is written
// apart from the digits, because an offset of -30 divided by 60 gives 0 and would lose it; -210
// gives "-03:30".
static std::string IsoTime(const os::SystemTime& t, int offsetMinutes, bool milliseconds) {
    int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char fraction[8] = "";
    // The remainder keeps the field to three digits, so that the fraction fits its buffer whatever
    // the record holds.
    if (milliseconds) std::snprintf(fraction, sizeof fraction, ".%03u", t.wMilliseconds % 1000u);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%s%c%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, fraction, offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string IsoLocalTime(const os::SystemTime& t, int offsetMinutes) { return IsoTime(t, offsetMinutes, false); }

std::string IsoLocalTimeMilliseconds(const os::SystemTime& t, int offsetMinutes) {
    return IsoTime(t, offsetMinutes, true);
}

// Shows the two largest units and cuts off the rest without rounding: 93784000 ms is 93784 s and
// gives "1d02h", 3725000 ms gives "1h02m", and 59999 ms gives "59s".
std::string ShortDuration(uint64_t milliseconds) {
    uint64_t s = milliseconds / 1000;
    char text[32];
    if (s >= 86400)
        std::snprintf(text, sizeof text, "%llud%02lluh", static_cast<unsigned long long>(s / 86400),
                      static_cast<unsigned long long>(s % 86400 / 3600));
    else if (s >= 3600)
        std::snprintf(text, sizeof text, "%lluh%02llum", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s % 3600 / 60));
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%llum%02llus", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
    return text;
}

std::string ShortSize(std::optional<uint64_t> bytes) {
    if (!bytes) return "-";
    static const char Units[] = {'K', 'M', 'G', 'T'};
    double value = static_cast<double>(*bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) value /= 1024.0, ++unit;
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f%c", value, Units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f%c", value, Units[unit]);
    return text;
}

std::string SecondsText(uint64_t milliseconds) {
    std::string text = Number(milliseconds / 1000);
    uint64_t rest = milliseconds % 1000;
    if (rest == 0) return text;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(rest));
    text += fraction;
    while (text.back() == '0') text.pop_back();
    return text;
}

// A FILETIME counts 100-nanosecond steps from 1601. Times up to 1970, an unset 0 among them, give
// 0, since the unsigned subtraction would otherwise wrap to a huge number.
uint64_t UnixSeconds(uint64_t fileTime) {
    constexpr uint64_t FileTimeOf1970 = 116444736000000000ull;
    return fileTime <= FileTimeOf1970 ? 0 : (fileTime - FileTimeOf1970) / 10000000;
}

// Cuts the program out of a command line and drops its folders. "C:\My Tools\x.exe" in quotes
// gives x.exe; the same path without quotes ends at the first blank and gives My, unless
// wholeIsProgram says that the text is the path as a whole.
std::string ProgramFileName(std::string_view commandLine, bool wholeIsProgram) {
    std::string_view program = commandLine;
    if (!wholeIsProgram) {
        size_t start = program.find_first_not_of(" \t");
        program = start == std::string_view::npos ? std::string_view() : program.substr(start);
        if (!program.empty() && program[0] == '"') {
            program.remove_prefix(1);
            // Without a closing quote, find gives npos and substr keeps all the rest.
            program = program.substr(0, program.find('"'));
        } else {
            program = program.substr(0, program.find_first_of(" \t"));
        }
    }
    size_t separator = program.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? program : program.substr(separator + 1));
}

std::string FormatTable(const ServiceView& service, const std::vector<SlotView>* known, size_t width) {
    std::string out = ServiceLine(service);
    if (known == nullptr) return out;
    const std::vector<SlotView>& slots = *known;
    if (slots.empty()) return out + "No slot is configured or holds a program.\r\n";

    const std::vector<std::string> headings = {"SLOT", "STATE", "PID", "STARTED", "UPTIME", "MEMORY", "RESTARTS", "EXIT", "NEXT"};
    std::vector<std::vector<std::string>> rows;
    for (const SlotView& s : slots)
        rows.push_back({Number(static_cast<uint64_t>(s.slot)), SlotShownName(s.state), s.pid ? Number(*s.pid) : "-",
                        Or(s.started, "-"), s.uptimeMilliseconds ? ShortDuration(*s.uptimeMilliseconds) : "-",
                        ShortSize(s.figures.memoryBytes) + (s.figures.capped ? "+" : ""), Number(s.restarts), s.lastExitCode ? Number(*s.lastExitCode) : "-",
                        s.nextLaunchMilliseconds    ? ShortDuration(*s.nextLaunchMilliseconds)
                        : s.nextPlannedMilliseconds ? ShortDuration(*s.nextPlannedMilliseconds)
                                                    : "-"});
    std::vector<size_t> widths;
    for (const std::string& heading : headings) widths.push_back(heading.size());
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());

    // Numbers right, words left, one blank between columns: the command line
    // gets what is left of the width.
    auto cell = [&](std::string* line, size_t column, const std::string& text) {
        bool right = column == 0 || column == 2 || column == 5 || column == 6 || column == 7;
        std::string pad(widths[column] - text.size(), ' ');
        *line += right ? pad + text : text + pad;
        *line += ' ';
    };
    auto finish = [width](std::string line, const std::string& command) {
        if (width == 0) return line + command;
        size_t room = line.size() < width ? width - line.size() : 0;
        if (command.size() <= room) return line + command;
        // Columns that leave no room for the mark are cut too: a line past
        // the width wraps and breaks the table.
        if (room < 3) return line.substr(0, width > 3 ? width - 3 : 0) + "...";
        return line + command.substr(0, room - 3) + "...";
    };
    std::string heading;
    for (size_t i = 0; i < headings.size(); ++i) cell(&heading, i, headings[i]);
    out += finish(heading, "COMMAND") + "\r\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < rows[r].size(); ++i) cell(&line, i, rows[r][i]);
        out += finish(line, VisibleText(slots[r].commandLine)) + "\r\n";
    }
    return out;
}

int StatusExitCodeOf(const ServiceView& service, const std::vector<SlotView>* slots) {
    std::vector<SlotShown> states;
    for (size_t i = 0; slots != nullptr && i < slots->size(); ++i) states.push_back((*slots)[i].state);
    return StatusExitCode(service.up, slots != nullptr, states);
}

std::string FormatJson(const ServiceView& service, const std::vector<SlotView>* slots) {
    bool healthy = StatusExitCodeOf(service, slots) == 0;
    std::string out = "{\"service\": {\"name\": " + JsonString(service.name) +
                      ", \"state\": " + JsonString(ServiceStateWord(service)) +
                      ", \"pid\": " + (service.pid != 0 ? Number(service.pid) : "null") +
                      ", \"up\": " + (service.up ? "true" : "false") +
                      ", \"healthy\": " + (healthy ? "true" : "false") + "},\r\n \"slots\": ";
    if (slots == nullptr) return out + "null}\r\n";
    out += "[";
    for (size_t i = 0; i < slots->size(); ++i) {
        const SlotView& s = (*slots)[i];
        out += i == 0 ? "\r\n  " : ",\r\n  ";
        const char* why = WhyNotHealthy(s.state);
        out += "{\"slot\": " + Number(static_cast<uint64_t>(s.slot)) + ", \"state\": " + JsonString(SlotShownName(s.state)) +
               ", \"healthy\": " + (why == nullptr ? "true" : "false") +
               ", \"why\": " + (why == nullptr ? "null" : JsonString(why)) +
               ", \"pid\": " + JsonValue(s.pid) + ", \"started\": " + (s.started ? JsonString(*s.started) : "null") +
               ", \"uptimeMs\": " + JsonValue(s.uptimeMilliseconds) + ", \"restarts\": " + Number(s.restarts) +
               ", \"lastExitCode\": " + JsonValue(s.lastExitCode) +
               ", \"nextLaunchInMs\": " + JsonValue(s.nextLaunchMilliseconds) +
               ", \"readyMs\": " + JsonValue(s.readyMilliseconds) +
               ", \"nextPlannedRestart\": " + (s.nextPlanned ? JsonString(*s.nextPlanned) : "null") +
               ", \"plannedRestarts\": " + Number(s.plannedRestarts) +
               ", \"memoryRestarts\": " + Number(s.memoryRestarts) +
               ", \"memoryBytes\": " + JsonValue(s.figures.memoryBytes) +
               ", \"memoryCapped\": " + (s.figures.capped ? "true" : "false") +
               ", \"cpuSeconds\": " + (s.figures.cpuMilliseconds ? SecondsText(*s.figures.cpuMilliseconds) : "null") +
               ", \"launchDigest\": " + (s.launchDigest.empty() ? "null" : JsonString(s.launchDigest)) +
               ", \"commandLine\": " + JsonString(s.commandLine) + "}";
    }
    return out + (slots->empty() ? "]}\r\n" : "\r\n ]}\r\n");
}

std::string FormatPrometheus(const ServiceView& service, const std::vector<SlotView>& slots,
                             const std::string& version, std::optional<uint64_t> publishedUnixSeconds) {
    std::string name = "service=\"" + PrometheusLabelValue(service.name) + "\"";
    std::string out;
    auto family = [&](const char* metric, const char* type, const char* help) {
        out += std::string("# HELP ") + metric + " " + help + "\n# TYPE " + metric + " " + type + "\n";
    };
    // labels: further labels, each with its leading comma.
    auto valued = [&](const char* metric, const SlotView* slot, const std::string& value, const std::string& labels) {
        out += metric;
        out += "{" + name;
        if (slot) out += ",slot=\"" + Number(static_cast<uint64_t>(slot->slot)) + "\"";
        out += labels + "} " + value + "\n";
    };
    auto sample = [&](const char* metric, const SlotView* slot, uint64_t value, const std::string& labels = "") {
        valued(metric, slot, Number(value), labels);
    };
    family("quorvane_service_up", "gauge", "Whether the service runs (1) or not (0).");
    sample("quorvane_service_up", nullptr, service.up ? 1 : 0);
    // The service's name as well: two services on one machine feed one
    // collector, which refuses a series that two files give.
    family("quorvane_build_info", "gauge", "The version of Quorvane that tells the status, as a label; always 1.");
    sample("quorvane_build_info", nullptr, 1, ",version=\"" + PrometheusLabelValue(version) + "\"");
    family("quorvane_status_time_seconds", "gauge", "When the service last published its status, in seconds since 1970 (UTC).");
    if (publishedUnixSeconds) sample("quorvane_status_time_seconds", nullptr, *publishedUnixSeconds);
    family("quorvane_slot_info", "gauge", "The file name of the slot's program, as a label; always 1.");
    for (const SlotView& s : slots) sample("quorvane_slot_info", &s, 1, ",program=\"" + PrometheusLabelValue(s.program) + "\"");
    family("quorvane_slot_state", "gauge", "The slot's state: 1 for the state it is in, 0 for the others.");
    for (const SlotView& s : slots)
        for (SlotShown state : {SlotShown::Running, SlotShown::Ended, SlotShown::Waiting, SlotShown::Empty, SlotShown::Orphaned,
                                 SlotShown::Starting, SlotShown::Done, SlotShown::Unhealthy})
            sample("quorvane_slot_state", &s, s.state == state ? 1 : 0,
                   std::string(",state=\"") + SlotShownName(state) + "\"");
    family("quorvane_slot_up", "gauge", "Whether the slot's program runs under the service (1) or not (0).");
    for (const SlotView& s : slots)
        sample("quorvane_slot_up", &s, s.state == SlotShown::Running || s.state == SlotShown::Starting ? 1 : 0);
    // What alerts are written on: a done slot is down and healthy.
    family("quorvane_slot_healthy", "gauge",
           "Whether the slot counts as healthy (1: running, starting or done) or keeps -s from exiting 0 (0).");
    for (const SlotView& s : slots) sample("quorvane_slot_healthy", &s, WhyNotHealthy(s.state) == nullptr ? 1 : 0);
    family("quorvane_slot_restarts_total", "counter", "Launches into the slot after its first since the service started.");
    for (const SlotView& s : slots) sample("quorvane_slot_restarts_total", &s, s.restarts);
    family("quorvane_slot_last_exit_code", "gauge", "Exit code of the last program of the slot that ended.");
    for (const SlotView& s : slots)
        if (s.lastExitCode) sample("quorvane_slot_last_exit_code", &s, *s.lastExitCode);
    family("quorvane_slot_start_time_seconds", "gauge", "Launch time of the slot's program, in seconds since 1970 (UTC).");
    for (const SlotView& s : slots)
        if (s.startUnixSeconds) sample("quorvane_slot_start_time_seconds", &s, *s.startUnixSeconds);
    family("quorvane_slot_ready_seconds", "gauge", "Seconds from the launch of the slot's program until it was ready.");
    for (const SlotView& s : slots)
        if (s.readyMilliseconds) valued("quorvane_slot_ready_seconds", &s, SecondsText(*s.readyMilliseconds), "");
    family("quorvane_slot_memory_restarts_total", "counter",
           "Restarts of the slot's program above its memory mark (RestartAboveMemory) since the service started.");
    for (const SlotView& s : slots) sample("quorvane_slot_memory_restarts_total", &s, s.memoryRestarts);
    family("quorvane_slot_memory_bytes", "gauge",
           "Commit charge of the slot's program, summed over the processes of its job, in bytes.");
    for (const SlotView& s : slots)
        if (s.figures.memoryBytes) sample("quorvane_slot_memory_bytes", &s, *s.figures.memoryBytes);
    family("quorvane_slot_cpu_seconds_total", "counter",
           "CPU seconds used by the slot's program (and by its job's processes) since its launch.");
    for (const SlotView& s : slots)
        if (s.figures.cpuMilliseconds)
            valued("quorvane_slot_cpu_seconds_total", &s, SecondsText(*s.figures.cpuMilliseconds), "");
    return out;
}

SlotView SlotViewOf(const SlotEntry& entry, SlotShown state, std::optional<uint32_t> exitCodeSeen, uint64_t now,
                    bool wholeIsProgram) {
    SlotView view{};
    view.slot = entry.slot;
    view.state = state;
    view.restarts = entry.launchCount > 1 ? entry.launchCount - 1 : 0;
    view.commandLine = entry.commandLine;
    view.program = ProgramFileName(entry.commandLine, wholeIsProgram);
    view.launchDigest = entry.launchDigest;
    if (entry.pid != 0) {
        view.pid = entry.pid;
        if (entry.launchTime != 0) view.startUnixSeconds = UnixSeconds(entry.launchTime);
        bool runs = state == SlotShown::Running || state == SlotShown::Starting || state == SlotShown::Orphaned;
        if (runs && entry.launchTime != 0 && now > entry.launchTime) view.uptimeMilliseconds = (now - entry.launchTime) / 10000;
    }
    if (exitCodeSeen)
        view.lastExitCode = exitCodeSeen;
    else if (entry.exited)
        view.lastExitCode = entry.lastExitCode;
    if (entry.readyTime != 0 && entry.readyTime >= entry.launchTime && entry.launchTime != 0)
        view.readyMilliseconds = (entry.readyTime - entry.launchTime) / 10000;
    if (state == SlotShown::Waiting && entry.nextLaunchTime != 0)
        view.nextLaunchMilliseconds = entry.nextLaunchTime > now ? (entry.nextLaunchTime - now) / 10000 : 0;
    bool runs = state == SlotShown::Running || state == SlotShown::Starting;
    if (runs && entry.pid != 0 && entry.nextPlannedTime != 0)
        view.nextPlannedMilliseconds = entry.nextPlannedTime > now ? (entry.nextPlannedTime - now) / 10000 : 0;
    view.plannedRestarts = entry.plannedRestarts;
    view.memoryRestarts = entry.memoryRestarts;
    return view;
}

// A view with no process, times or exit code behind it; pid and the other optionals stay empty,
// and the restarts are 0.
SlotView ConfiguredSlotView(int slot, const std::string& commandLine) {
    SlotView view{};
    view.slot = slot;
    view.state = SlotShown::Empty;
    view.commandLine = commandLine;
    view.program = ProgramFileName(commandLine, false);
    return view;
}

std::string MetricsText(const std::string& serviceName, bool serviceUp, const StatusRecord& record,
                        const std::vector<SlotLook>& looks, const std::string& version,
                        bool (*launchQuotes)(const char* commandLine), const std::vector<SlotFigures>* figures) {
    ServiceView service{serviceName, serviceUp ? os::SERVICE_RUNNING : os::SERVICE_STOPPED,
                        serviceUp ? record.servicePid : 0, serviceUp};
    std::vector<SlotView> slots;
    for (size_t i = 0; i < record.slots.size() && i < looks.size(); ++i)
        slots.push_back(SlotViewOf(record.slots[i], looks[i].state, looks[i].exitCodeSeen, record.writtenAt,
                                   launchQuotes(record.slots[i].commandLine.c_str())));
    for (size_t i = 0; figures != nullptr && i < slots.size() && i < figures->size(); ++i)
        slots[i].figures = (*figures)[i];
    return FormatPrometheus(service, slots, version, UnixSeconds(record.writtenAt));
}
