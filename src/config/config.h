// Settings, looked up in the INI file at IniPath at the moment they are used:
// nothing is cached, so an edit takes effect at the next lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_text.h"
#include "config/known_keys.h"
#include "paths/paths.h"

// The value of key in section, or the key's default from KnownKeys when the
// file, the section or the key is missing; cut to 499 characters. value has
// room for TextRoom. The key is named as a literal: GetConfigText(section,
// "CommandLine", value).
void GetConfigText(const char* section, ConfigKey key, char value[TextRoom]);
int32_t GetConfigInteger(const char* section, ConfigKey key);
// A key of KeySection::SlotOrSettings for one slot: the slot section's value
// when it sets the key, else the "Settings" value when that does, else the
// key's default. A value set empty counts as set.
void GetSlotConfigText(int slot, ConfigKey key, char value[TextRoom]);
bool GetConfigFlag(const char* section, ConfigKey key);

// "Process%d": the section of one slot.
void FormatSlotSection(int slot, char section[TextRoom]);
// "Process%d Environment": the environment section of one slot.
void FormatEnvironmentSection(int slot, char section[TextRoom]);

// Leading white space, an optional sign, decimal digits up to the first
// non-digit; 0 without digits. Past the signed 32-bit range it is held at
// the limit: INT32_MAX or INT32_MIN.
int32_t ReadInteger(const char* text);

// Whether text is a number as a whole: blanks around an optional sign and
// decimal digits, nothing else. "3", " +3 " and "-1" are; "abc", "" and "1e3"
// (which ReadInteger reads as 0, 0 and 1) are not.
bool IsWholeNumber(const char* text);

// Yes when the first character is '1', 'Y' or 'y'.
bool ReadYesFlag(const char* text);

// Room for a whole section read by GetConfigSection: as much as one
// environment block may hold.
constexpr uint32_t SectionRoom = 32768;
// Every line of section, as the platform returns them (trimmed around the
// name and the value, quotes kept, comments left out); none for a missing or
// empty section. 0, lines then empty, when the section does not fit in
// SectionRoom: the caller refuses it rather than use part of it.
int GetConfigSection(const char* section, std::vector<std::string>* lines);
// The value that the lookup of key name gives from a section's lines as
// GetConfigSection returns them: the first setting of that name, its
// enclosing quotes dropped; false when no line sets it.
bool SectionValue(const std::vector<std::string>& lines, std::string_view name, std::string* value);
// Several keys of one section, each as GetConfigText gives it, from one read
// of the section: under Wine a lookup costs about 0.35 ms, most of it opening
// the file, and a whole section's read costs the same. One lookup per key
// when the section does not fit SectionRoom.
void GetConfigTexts(const char* section, const ConfigKey* keys, int count, char (*values)[TextRoom]);
// The same from the section's lines as a caller already read them; null
// when they did not fit SectionRoom: one lookup per key then.
void ConfigTextsFrom(const char* section, const std::vector<std::string>* read, const ConfigKey* keys, int count,
                     char (*values)[TextRoom]);
// Several keys of KeySection::SlotOrSettings for one slot, each as
// GetSlotConfigText gives it, from one read of the slot's section and, when
// it leaves one of them unset, one of "Settings".
void GetSlotConfigTexts(int slot, const ConfigKey* keys, int count, char (*values)[TextRoom]);
// The same from the slot's section and "Settings" as a launch already read
// them (own and settings, each null when it did not fit SectionRoom: then
// its keys are looked up one by one).
void SlotConfigTextsFrom(int slot, const std::vector<std::string>* own, const std::vector<std::string>* settings,
                         const ConfigKey* keys, int count, char (*values)[TextRoom]);

// The INI read once, for a command or a stop that needs keys of every slot:
// its lookups answer as the platform's would have at the moment of the read.
// Everything else looks its settings up at the moment it needs them, so that
// a launch sees an edit made a moment before.
struct ConfigSnapshot {
    IniText ini;
    bool whole;          // false: each lookup asks the platform
    uint32_t readError;  // why a file that exists could not be read; 0 when it was, or is missing
};
// Reads IniPath once. 0, with the platform's error also in readError, when
// the file exists and cannot be read: the snapshot then asks the platform at
// each lookup.
int ReadConfigSnapshot(ConfigSnapshot* snapshot, uint32_t* error);
// GetConfigText and GetConfigTexts from the snapshot.
void SnapshotText(const ConfigSnapshot& snapshot, const char* section, ConfigKey key, char value[TextRoom]);
void SnapshotTexts(const ConfigSnapshot& snapshot, const char* section, const ConfigKey* keys, int count,
                   char (*values)[TextRoom]);
// Wipes the snapshot's text, which may hold passwords, and lets it go.
void ForgetConfigSnapshot(ConfigSnapshot* snapshot);
