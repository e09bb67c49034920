#include "status/status_record.h"

#include <charconv>
#include <cctype>
#include <cstdio>

namespace {

// Version 2 added the ready time and the states starting and done; 3 the
// next planned restart and the count of those that ran; 4 the launch digests.
constexpr std::string_view Heading = "quorvane-status 4";

// A digest or its parts, one word each: "-" when there is none. Either is
// made of letters, digits and ":,[]" only.
void AppendWord(std::string* out, const std::string& word) {
    *out += word.empty() ? "-" : word;
    *out += ' ';
}

bool IsDigestWord(std::string_view word) {
    if (word == "-") return true;
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == ',' || c == '[' || c == ']')) return false;
    return true;
}

std::string WordValue(std::string_view word) { return word == "-" ? std::string() : std::string(word); }

// The command line is the rest of its line: the bytes that would break a line
// or the escape itself are written as %XX.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

// A tab (0x09) becomes %09 and a percent sign %25; spaces and bytes from 0x80 up pass unchanged.
void AppendEscaped(std::string* out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            *out += '%';
            *out += hex[c >> 4];
            *out += hex[c & 0xF];
        } else {
            *out += ch;
        }
    }
}

// Upper case only, as AppendEscaped writes; -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            // A raw control byte is refused, since AppendEscaped would have escaped it.
            if (NeedsEscape(c)) return false;
            *out += text[i];
            continue;
        }
        // Both digits must be there: "%4" fails, "%41" passes with i + 2 on its last character.
        if (i + 2 >= text.size()) return false;
        int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        *out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return true;
}

// Reads the fields of one line, separated by single spaces.
class Fields {
public:
    explicit Fields(std::string_view line) : rest_(line) {}

    bool Word(std::string_view* word) {
        // A line that runs out of fields fails here, and every later read then fails too.
        if (failed_ || rest_.empty()) return failed_ = true, false;
        size_t end = rest_.find(' ');
        *word = rest_.substr(0, end);
        // Tells "5 " from "5": both leave rest_ empty, but only the first had a separator.
        separated_ = end != std::string_view::npos;
        rest_ = separated_ ? rest_.substr(end + 1) : std::string_view();
        // Two spaces in a row give an empty word, which is refused.
        if (word->empty()) failed_ = true;
        return !failed_;
    }

    template <typename Number>
    bool Read(Number* value) {
        std::string_view word;
        if (!Word(&word)) return false;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
        // The whole word must be the number: "12x" stops early, and a value too large for the type
        // reports an error.
        if (error != std::errc() || end != word.data() + word.size()) failed_ = true;
        return !failed_;
    }

    // What follows the last field read, and whether a separator came first.
    std::string_view Rest() const { return rest_; }
    bool Separated() const { return separated_; }
    bool Failed() const { return failed_; }

private:
    std::string_view rest_;
    bool separated_ = false;
    bool failed_ = false;
};

bool ReadState(std::string_view word, RecordedState* state) {
    if (word.size() != 1) return false;
    switch (word[0]) {
    case 'e': case 'r': case 'x': case 's': case 'w': case 'g': case 'd': case 'u':
        *state = static_cast<RecordedState>(word[0]);
        return true;
    default:
        return false;
    }
}

bool DecodeSlot(std::string_view line, SlotEntry* entry) {
    Fields fields(line);
    std::string_view tag, state;
    int exited = 0;
    if (!fields.Word(&tag) || tag != "slot") return false;
    fields.Read(&entry->slot);
    fields.Word(&state);
    fields.Read(&entry->pid);
    fields.Read(&entry->launchTime);
    fields.Read(&entry->launchCount);
    fields.Read(&exited);
    fields.Read(&entry->lastExitCode);
    fields.Read(&entry->lastExitTime);
    fields.Read(&entry->nextLaunchTime);
    fields.Read(&entry->readyTime);
    fields.Read(&entry->nextPlannedTime);
    fields.Read(&entry->plannedRestarts);
    fields.Read(&entry->memoryRestarts);
    std::string_view digest, parts;
    fields.Word(&digest);
    fields.Word(&parts);
    if (fields.Failed() || !IsDigestWord(digest) || !IsDigestWord(parts) || !ReadState(state, &entry->state) ||
        (exited != 0 && exited != 1))
        return false;
    entry->exited = exited == 1;
    entry->launchDigest = WordValue(digest);
    entry->launchParts = WordValue(parts);
    // The command line follows the last number after one space; a line that
    // ends at the number has lost it.
    if (!fields.Separated()) return false;
    return entry->slot >= 0 && Unescape(fields.Rest(), &entry->commandLine);
}

}  // namespace

std::string EncodeStatus(const StatusRecord& record) {
    std::string out(Heading);
    char line[160];
    std::snprintf(line, sizeof line, "\r\nservice %lu %llu %llu ", static_cast<unsigned long>(record.servicePid),
                  static_cast<unsigned long long>(record.serviceStart),
                  static_cast<unsigned long long>(record.writtenAt));
    out += line;
    AppendWord(&out, record.settingsDigest);
    AppendWord(&out, record.settingsParts);
    out.back() = '\r';
    out += '\n';
    for (const SlotEntry& e : record.slots) {
        std::snprintf(line, sizeof line, "slot %d %c %lu %llu %lu %d %lu %llu %llu %llu %llu %lu %lu ", e.slot,
                      static_cast<char>(e.state), static_cast<unsigned long>(e.pid),
                      static_cast<unsigned long long>(e.launchTime), static_cast<unsigned long>(e.launchCount),
                      e.exited ? 1 : 0, static_cast<unsigned long>(e.lastExitCode),
                      static_cast<unsigned long long>(e.lastExitTime),
                      static_cast<unsigned long long>(e.nextLaunchTime),
                      static_cast<unsigned long long>(e.readyTime),
                      static_cast<unsigned long long>(e.nextPlannedTime),
                      static_cast<unsigned long>(e.plannedRestarts),
                      static_cast<unsigned long>(e.memoryRestarts));
        out += line;
        AppendWord(&out, e.launchDigest);
        AppendWord(&out, e.launchParts);
        AppendEscaped(&out, e.commandLine);
        out += "\r\n";
    }
    std::snprintf(line, sizeof line, "end %zu\r\n", record.slots.size());
    out += line;
    return out;
}

bool DecodeStatus(std::string_view text, StatusRecord* record) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        if (end == std::string_view::npos) return false;  // cut short
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    if (lines.size() < 3 || lines.front() != Heading) return false;

    Fields service(lines[1]);
    std::string_view tag;
    if (!service.Word(&tag) || tag != "service") return false;
    service.Read(&record->servicePid);
    service.Read(&record->serviceStart);
    service.Read(&record->writtenAt);
    std::string_view digest, parts;
    service.Word(&digest);
    service.Word(&parts);
    if (service.Failed() || service.Separated() || !IsDigestWord(digest) || !IsDigestWord(parts)) return false;
    record->settingsDigest = WordValue(digest);
    record->settingsParts = WordValue(parts);

    record->slots.clear();
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        SlotEntry entry{};
        if (!DecodeSlot(lines[i], &entry)) return false;
        if (!record->slots.empty() && entry.slot <= record->slots.back().slot) return false;
        record->slots.push_back(entry);
    }
    Fields end(lines.back());
    size_t count = 0;
    if (!end.Word(&tag) || tag != "end" || !end.Read(&count) || end.Separated()) return false;
    return count == record->slots.size();
}
