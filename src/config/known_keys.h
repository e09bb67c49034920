// Every key the system reads, in one table: the lookups take their defaults
// from it and the configuration check ("-t") knows the keys by it. A lookup
// names its key as a literal that must be in the table, or it does not
// compile, so that no key is read unknown to the check.
//
// A new key is one more row.
#pragma once

enum class KeySection {
    Settings,  // "Settings"
    Slot,      // "Process0" to "Process126"
    // A slot key that "Settings" may also set: the default of every slot
    // whose section does not (GetSlotConfigText).
    SlotOrSettings,
};

struct KnownKey;
// Whether a key may be set in a section of that kind.
constexpr bool KeyBelongsTo(const KnownKey& key, KeySection section);

enum class KeyKind {
    Text,
    Integer,  // read by ReadInteger
    Flag,     // read by ReadYesFlag
    Pause,    // an integer of milliseconds that the caller waits through
    Duration,    // ReadDuration of config/restart_plan.h; empty for none
    TimesOfDay,  // ReadTimesOfDay of config/restart_plan.h; empty for none
    MemoryMark,   // ReadMemoryMark of config/memory_mark.h; empty for none
    CheckPeriod,  // ReadCheckSeconds of config/memory_mark.h
    // The bounds of a launch (slot_bounds.h).
    Priority,
    Processors,
    MemoryLimit,
};

// When an edit of the key reaches what it shapes, which "-a" goes by: a
// slot's launch digest holds every slot key that takes effect at a restart
// (through its "Settings" default too), the service's digest every
// "Settings" key that does.
enum class KeyEffect {
    Restart,  // at the slot's next launch; for a "Settings" key, the service's next start
    AtUse,    // read at each use: the next one takes it, no restart needed
    Install,  // the service's properties, which "-i" and "-c" set
};

struct KnownKey {
    const char* name;
    KeySection section;
    KeyKind kind;
    const char* defaultValue;
    KeyEffect effect = KeyEffect::Restart;
};

inline constexpr KnownKey KnownKeys[] = {
    {"ServiceName", KeySection::Settings, KeyKind::Text, "Quorvane", KeyEffect::Install},
    {"CheckProcess", KeySection::Settings, KeyKind::Integer, "0"},
    {"CheckProcessSeconds", KeySection::Settings, KeyKind::Integer, "600"},
    {"RecoverService", KeySection::Settings, KeyKind::Flag, "No", KeyEffect::Install},
    {"WatchExits", KeySection::Settings, KeyKind::Flag, "No"},
    {"MetricsFile", KeySection::Settings, KeyKind::Text, ""},
    // The installed service's properties, set by "-i" and "-c". DisplayName's
    // default is the service's name.
    {"DisplayName", KeySection::Settings, KeyKind::Text, "", KeyEffect::Install},
    {"Description", KeySection::Settings, KeyKind::Text, "", KeyEffect::Install},
    {"StartType", KeySection::Settings, KeyKind::Text, "Automatic", KeyEffect::Install},
    {"DependOnService", KeySection::Settings, KeyKind::Text, "", KeyEffect::Install},
    // The log's rotation, read once per run.
    {"LogMaxBytes", KeySection::Settings, KeyKind::Integer, "0"},
    {"LogKeep", KeySection::Settings, KeyKind::Integer, "5"},
    // A stop of all the slots sends every request first, then waits for all at once.
    {"StopTogether", KeySection::Settings, KeyKind::Flag, "No", KeyEffect::AtUse},
    {"CommandLine", KeySection::Slot, KeyKind::Text, ""},
    {"WorkingDir", KeySection::Slot, KeyKind::Text, ""},
    {"UserName", KeySection::Slot, KeyKind::Text, ""},
    {"Password", KeySection::Slot, KeyKind::Text, ""},
    {"Domain", KeySection::Slot, KeyKind::Text, ""},
    {"UserInterface", KeySection::Slot, KeyKind::Flag, "N"},
    {"PauseStart", KeySection::Slot, KeyKind::Pause, "100", KeyEffect::AtUse},
    {"PauseEnd", KeySection::Slot, KeyKind::Pause, "100", KeyEffect::AtUse},
    {"Restart", KeySection::Slot, KeyKind::Flag, "No", KeyEffect::AtUse},
    {"KillTree", KeySection::Slot, KeyKind::Flag, "No"},
    {"OutputFile", KeySection::Slot, KeyKind::Text, ""},
    {"OutputMaxBytes", KeySection::Slot, KeyKind::Integer, "10485760"},
    {"OutputKeep", KeySection::Slot, KeyKind::Integer, "5"},
    {"OutputTimestamps", KeySection::Slot, KeyKind::Flag, "No"},
    {"OutputDirect", KeySection::Slot, KeyKind::Flag, "No"},
    {"RestartThrottle", KeySection::Slot, KeyKind::Integer, "5000", KeyEffect::AtUse},
    {"RestartDelay", KeySection::Slot, KeyKind::Pause, "1000", KeyEffect::AtUse},
    {"RestartDelayMax", KeySection::Slot, KeyKind::Pause, "300000", KeyEffect::AtUse},
    // Readiness and done programs (slot_readiness.h).
    {"ReadyWhen", KeySection::Slot, KeyKind::Text, "", KeyEffect::AtUse},
    {"ReadyTimeout", KeySection::Slot, KeyKind::Pause, "60000", KeyEffect::AtUse},
    {"DoneExitCodes", KeySection::Slot, KeyKind::Text, "", KeyEffect::AtUse},
    // What a stop sends before its wait.
    {"StopRequest", KeySection::Slot, KeyKind::Text, "Quit", KeyEffect::AtUse},
    // Planned restarts (config/restart_plan.h), read at each launch.
    {"RestartEvery", KeySection::SlotOrSettings, KeyKind::Duration, ""},
    {"RestartAt", KeySection::SlotOrSettings, KeyKind::TimesOfDay, ""},
    // A restart above a memory mark (config/memory_mark.h), read at each launch.
    {"RestartAboveMemory", KeySection::SlotOrSettings, KeyKind::MemoryMark, ""},
    {"MemoryCheckSeconds", KeySection::SlotOrSettings, KeyKind::CheckPeriod, "10"},
    // Signs of life while a program runs (config/slot_readiness.h), read at each launch.
    {"AliveWhen", KeySection::SlotOrSettings, KeyKind::Text, ""},
    {"AliveTimeout", KeySection::SlotOrSettings, KeyKind::Integer, "30000"},
    {"AliveEvery", KeySection::SlotOrSettings, KeyKind::Integer, "5000"},
    // The bounds a program is launched within (slot_bounds.h).
    {"Priority", KeySection::SlotOrSettings, KeyKind::Priority, "Normal"},
    {"Processors", KeySection::SlotOrSettings, KeyKind::Processors, ""},
    {"MemoryLimit", KeySection::SlotOrSettings, KeyKind::MemoryLimit, ""},
};

constexpr bool KeyBelongsTo(const KnownKey& key, KeySection section) {
    return key.section == section ||
           (key.section == KeySection::SlotOrSettings && section != KeySection::SlotOrSettings);
}

inline constexpr int KnownKeyCount = static_cast<int>(sizeof KnownKeys / sizeof KnownKeys[0]);

namespace known_keys_detail {

constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Reached only while compiling a lookup of a name that is not in the table:
// calling a function that is not constexpr there is the compile error.
void NameIsNotAKnownKey();

constexpr int IndexOf(const char* name) {
    for (int i = 0; i < KnownKeyCount; ++i)
        if (SameName(KnownKeys[i].name, name)) return i;
    NameIsNotAKnownKey();
    return -1;
}

constexpr bool NamesAreUnique() {
    for (int i = 0; i < KnownKeyCount; ++i)
        for (int j = i + 1; j < KnownKeyCount; ++j)
            if (SameName(KnownKeys[i].name, KnownKeys[j].name)) return false;
    return true;
}

}  // namespace known_keys_detail

// A name looks up one row, whatever the section.
static_assert(known_keys_detail::NamesAreUnique(), "a key name is in the table twice");

// One row of KnownKeys: from a literal name at compile time, or by its index.
struct ConfigKey {
    int index;

    consteval ConfigKey(const char* name) : index(known_keys_detail::IndexOf(name)) {}
    static constexpr ConfigKey At(int index) { return ConfigKey(index, 0); }
    constexpr const KnownKey& Row() const { return KnownKeys[index]; }

private:
    constexpr ConfigKey(int at, int) : index(at) {}
};
