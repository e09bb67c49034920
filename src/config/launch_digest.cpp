#include "config/launch_digest.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "config/config.h"
#include "config/protected_value.h"
#include "config/sha256.h"
#include "platform/platform.h"

namespace {

// A change of the serialization below changes every digest: it is named.
constexpr std::string_view DigestHeading = "quorvane-launch 1\n";
// Read through the profile lookup, a value holds at most this much.
constexpr size_t ValueRoom = TextRoom - 1;
constexpr char TooLong[] = "(too long to read whole)";
// The hexadecimal digits of a part's print.
constexpr size_t PrintDigits = 4;

using Parts = std::map<std::string, std::string>;  // by name: the order is the names'

// A value as its key's reading makes of it: "Yes" and "y", or "100" and
// "100ms", launch alike and digest alike.
std::string Reading(const KnownKey& row, std::string value) {
    if (value.size() > ValueRoom) value.resize(ValueRoom);
    switch (row.kind) {
    case KeyKind::Flag:
        return ReadYesFlag(value.c_str()) ? "yes" : "no";
    case KeyKind::Integer:
    case KeyKind::Pause:
        return std::to_string(ReadInteger(value.c_str()));
    case KeyKind::Text:
    case KeyKind::Duration:  // read alike only as written alike
    case KeyKind::TimesOfDay:
    case KeyKind::Priority:
    case KeyKind::Processors:
    case KeyKind::MemoryLimit:
    case KeyKind::MemoryMark:
    case KeyKind::CheckPeriod:
        break;
    }
    return value;
}

// What the digest may hold of a value: a clear password only that it is
// given, so that it cannot be tried against the digest.
std::string Shown(const KnownKey& row, const std::string& value) {
    if (&row != &ConfigKey("Password").Row() || value.empty() || IsProtectedValue(value.c_str())) return value;
    return "(given)";
}

// The keys of one kind that a restart takes, each valued as the lookup does
// in places (the first that sets it) and added when not at its default.
void AddKeys(Parts* parts, KeySection section, std::initializer_list<const SectionLines*> places) {
    for (const KnownKey& row : KnownKeys) {
        if (row.section != section || row.effect != KeyEffect::Restart) continue;
        std::string value = row.defaultValue;
        for (const SectionLines* place : places)
            if (SectionValue(place->lines, row.name, &value)) break;
        std::string reading = Shown(row, Reading(row, value));
        if (reading != Reading(row, row.defaultValue)) (*parts)[row.name] = reading;
    }
}

void AddTooLong(Parts* parts, const SectionLines& section, const char* name) {
    if (!section.fits) (*parts)[name] = TooLong;
}

// Lines in their order: a later one may override or refer to an earlier.
void AddLines(Parts* parts, const SectionLines& section, const char* name) {
    if (!section.fits) {
        (*parts)[name] = TooLong;
        return;
    }
    std::string value;
    for (const std::string& line : section.lines) value += std::to_string(line.size()) + ":" + line;
    if (!value.empty()) (*parts)[name] = value;
}

std::string Serialized(const std::string& name, const std::string& value) {
    return std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":" + value + "\n";
}

LaunchDigest DigestOf(const Parts& parts) {
    std::string text(DigestHeading);
    LaunchDigest digest;
    for (const auto& [name, value] : parts) {
        std::string part = Serialized(name, value);
        text += part;
        if (!digest.parts.empty()) digest.parts += ',';
        digest.parts += name + ":" + Sha256Hex(part).substr(0, PrintDigits);
    }
    digest.digest = Sha256Hex(text);
    return digest;
}

// "Name:xxxx,..." as a map of name to print; a malformed part is kept whole
// under its own text, so that it differs from anything well formed.
std::map<std::string, std::string> PrintsOf(std::string_view text) {
    std::map<std::string, std::string> prints;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        size_t colon = part.rfind(':');
        if (colon == std::string_view::npos)
            prints[std::string(part)] = std::string(part);
        else
            prints[std::string(part.substr(0, colon))] = std::string(part.substr(colon + 1));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return prints;
}

void ReadSection(const char* name, SectionLines* section) {
    section->fits = GetConfigSection(name, &section->lines) != 0;
}

}  // namespace

LaunchDigest DigestSlotLaunch(const LaunchSections& sections) {
    Parts parts;
    AddKeys(&parts, KeySection::Slot, {&sections.slot});
    AddKeys(&parts, KeySection::SlotOrSettings, {&sections.slot, &sections.settings});
    AddTooLong(&parts, sections.slot, "[Process]");
    AddTooLong(&parts, sections.settings, "[Settings]");
    AddLines(&parts, sections.environment, "[Environment]");
    AddLines(&parts, sections.slotEnvironment, "[ProcessEnvironment]");
    return DigestOf(parts);
}

LaunchDigest DigestServiceSettings(const SectionLines& settings) {
    Parts parts;
    AddKeys(&parts, KeySection::Settings, {&settings});
    AddTooLong(&parts, settings, "[Settings]");
    return DigestOf(parts);
}

std::vector<std::string> ChangedParts(std::string_view before, std::string_view after) {
    std::map<std::string, std::string> was = PrintsOf(before), is = PrintsOf(after);
    std::vector<std::string> changed;
    for (const auto& [name, print] : was)
        if (is.count(name) == 0 || is[name] != print) changed.push_back(name);
    for (const auto& [name, print] : is)
        if (was.count(name) == 0) changed.push_back(name);
    std::sort(changed.begin(), changed.end());
    return changed;
}

void WipeSection(SectionLines* section) {
    for (std::string& line : section->lines) os::WipeMemory(line.data(), line.size());
    section->lines.clear();
}

void ReadSharedSections(LaunchSections* sections) {
    ReadSection("Settings", &sections->settings);
    ReadSection("Environment", &sections->environment);
}

void ReadSlotSections(int slot, LaunchSections* sections) {
    char name[TextRoom];
    FormatSlotSection(slot, name);
    ReadSection(name, &sections->slot);
    FormatEnvironmentSection(slot, name);
    ReadSection(name, &sections->slotEnvironment);
}

LaunchDigest ReadSlotLaunchDigest(int slot) {
    LaunchSections sections;
    ReadSharedSections(&sections);
    ReadSlotSections(slot, &sections);
    LaunchDigest digest = DigestSlotLaunch(sections);
    WipeSection(&sections.slot);
    WipeSection(&sections.settings);
    return digest;
}

LaunchDigest ReadServiceSettingsDigest() {
    SectionLines settings;
    ReadSection("Settings", &settings);
    return DigestServiceSettings(settings);
}
