// What a program was launched with, as a digest: the launch records it and
// "-a" computes it again from the INI on disk, restarting a slot whose
// digest changed. One pure function makes it from the sections' lines, so the
// two cannot differ.
//
// A slot's digest holds every slot key that takes effect at a launch
// (KeyEffect::Restart in KnownKeys), each as the launch reads it (the slot's
// value, else for a SlotOrSettings key the "Settings" value, else the
// default), and the lines of [Environment] and of the slot's environment
// section in their order, as written. A key read at each use (a stop's
// "PauseEnd", the monitor's "Restart") is not in it: its change needs no
// restart. A "Password" counts as its "protected:" text; one written in the
// clear counts only as given, since the digest is shown to whoever may read
// the status file and must not let a password be tried against it.
//
// The service's digest holds the "Settings" keys read only at the service's
// start: their change needs a restart of the service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A section's lines as GetConfigSection returns them; fits false for one too
// long to read whole.
struct SectionLines {
    bool fits = true;
    std::vector<std::string> lines;
};

struct LaunchSections {
    SectionLines slot;             // [ProcessN]
    SectionLines settings;         // [Settings]
    SectionLines environment;      // [Environment]
    SectionLines slotEnvironment;  // [ProcessN Environment]
};

// The digest, 64 hexadecimal digits, and the parts it was made of: a short
// print of each part that is not at its default, "Name:xxxx" joined by ",",
// which tells which part changed (a print this short cannot decide that,
// the digest does; and it tells nothing of a value). The parts of the
// environment are named "[Environment]" and "[ProcessEnvironment]".
struct LaunchDigest {
    std::string digest;
    std::string parts;
};

LaunchDigest DigestSlotLaunch(const LaunchSections& sections);
LaunchDigest DigestServiceSettings(const SectionLines& settings);

// The names of the parts whose print differs between two parts texts, or
// that only one of them has, in the order of the names.
std::vector<std::string> ChangedParts(std::string_view before, std::string_view after);

// The sections, read through the profile lookup at IniPath: [Settings] and
// [Environment] once, then each slot's own two.
void ReadSharedSections(LaunchSections* sections);
void ReadSlotSections(int slot, LaunchSections* sections);
// Wipes a section's lines, which may hold a password in the clear, and
// empties it.
void WipeSection(SectionLines* section);

// Both, for one slot: the digest its launch would record now.
LaunchDigest ReadSlotLaunchDigest(int slot);
LaunchDigest ReadServiceSettingsDigest();
