// The status file as "-s" reads it: any bytes, since the file may be cut,
// foreign or edited. What decodes encodes to a text that decodes to the same
// record, and its command lines come out of the JSON and Prometheus escapes
// as text that cannot break either form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "status/status_forms.h"
#include "status/status_record.h"

namespace {

bool Same(const SlotEntry& a, const SlotEntry& b) {
    return a.slot == b.slot && a.state == b.state && a.pid == b.pid && a.launchTime == b.launchTime &&
           a.launchCount == b.launchCount && a.exited == b.exited && a.lastExitCode == b.lastExitCode &&
           a.lastExitTime == b.lastExitTime && a.nextLaunchTime == b.nextLaunchTime &&
           a.commandLine == b.commandLine && a.launchDigest == b.launchDigest && a.launchParts == b.launchParts;
}

bool Same(const StatusRecord& a, const StatusRecord& b) {
    if (a.servicePid != b.servicePid || a.serviceStart != b.serviceStart || a.writtenAt != b.writtenAt ||
        a.settingsDigest != b.settingsDigest || a.settingsParts != b.settingsParts || a.slots.size() != b.slots.size())
        return false;
    for (size_t i = 0; i < a.slots.size(); ++i)
        if (!Same(a.slots[i], b.slots[i])) return false;
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One JSON string in printable ASCII: its quotes at the ends only, and
// each backslash the start of a valid escape.
bool IsAsciiJsonString(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c < 0x20 || c > 0x7E || c == '"') return false;
        if (c != '\\') continue;
        if (i + 2 >= text.size()) return false;
        char e = text[++i];
        if (e == 'u') {
            if (i + 5 >= text.size()) return false;
            for (int k = 1; k <= 4; ++k)
                if (!IsHex(text[i + k])) return false;
            i += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A label value: no raw line feed, no double quote that is not escaped, and
// no backslash that escapes anything but those and itself.
bool IsLabelValue(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '"') return false;
        if (text[i] != '\\') continue;
        if (i + 1 >= text.size() || std::string_view("\\\"n").find(text[i + 1]) == std::string_view::npos)
            return false;
        ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    StatusRecord record;
    if (!DecodeStatus(text, &record)) return 0;

    std::string again = EncodeStatus(record);
    StatusRecord back;
    FUZZ_CHECK(DecodeStatus(again, &back));
    FUZZ_CHECK(Same(record, back));
    FUZZ_CHECK(EncodeStatus(back) == again);

    for (const SlotEntry& entry : record.slots) {
        FUZZ_CHECK(entry.slot >= 0);
        FUZZ_CHECK(IsAsciiJsonString(JsonString(entry.commandLine)));
        FUZZ_CHECK(IsLabelValue(PrometheusLabelValue(entry.commandLine)));
        // The program's label is a file name out of the command line, never more.
        for (bool whole : {false, true}) {
            std::string program = ProgramFileName(entry.commandLine, whole);
            FUZZ_CHECK(entry.commandLine.find(program) != std::string::npos);
            FUZZ_CHECK(program.find_first_of("\\/") == std::string::npos);
        }
    }
    return 0;
}
