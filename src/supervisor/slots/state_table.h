// The one table of a slot's states (state_table.cpp): what a slot's state
// becomes when something happens to it. The keeper (process_table.cpp)
// applies it to every change of a record's state and nothing else assigns
// one; a cell the table leaves empty is a transition nobody planned, which
// the keeper reports and refuses.
//
// To add a state: a letter in the status record's enumeration (the status
// file keeps it), its name in SlotStateName, and a row of the table, with a
// cell for every event. To add an event: a name here before Count, in
// SlotEventName, and a cell in every row. The table's test walks every cell.
#pragma once

#include <cstdint>
#include <optional>

#include "supervisor/slots/slot_record.h"

enum class SlotEvent : uint8_t {
    Launched,         // a program was taken into the slot
    LaunchFailed,     // a launch attempt of the slot failed (logged)
    AwaitingReady,    // a launch loop waits for the program to be ready ("ReadyWhen")
    Ready,            // the program was seen ready
    NotReadyInTime,   // the wait is over without that: timed out, ended first or stopped
    Ended,            // the program was seen to have ended by itself, its exit code noted
    Emptied,          // the slot let go of its ended or stopped program
    EndedAsDone,      // the emptied slot's program ended with one of its done codes
    AskedToStop,      // a stop of the slot's program has begun
    Stopped,          // the stop saw its program go, its exit code noted
    CouldNotBeEnded,  // the stop could not end it: it stays, running
    RestartDue,       // the crash-loop guard made a relaunch due at a time
    GivenUp,          // no relaunch is due: the guard left the slot, or a stop cancelled it
    FoundNotAlive,    // a look found the program's sign of life ("AliveWhen") missing too long
    Count
};

constexpr int SlotEventCount = static_cast<int>(SlotEvent::Count);

// What state follows state on event; nothing when the table does not allow it.
std::optional<SlotState> NextState(SlotState state, SlotEvent event);

// For the keeper's report: "running", "launched", ...
const char* SlotStateName(SlotState state);
const char* SlotEventName(SlotEvent event);
