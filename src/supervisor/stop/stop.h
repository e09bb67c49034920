// The stop of one slot's program (stop.cpp), in the steps that a stop of
// many slots together runs for all of them at once (stop_together.cpp, with
// the stops of all slots), and the progress reports of both (stop_reports.cpp).
#pragma once

#include <cstdint>

#include "config/config.h"
#include "platform/platform.h"
#include "supervisor/console/stop_plan.h"
#include "supervisor/supervisor.h"

struct StopReports;

// What a stop reads of a slot, from one read of its section: "PauseEnd" as
// the stop waits it, and "StopRequest" as written.
struct StopSettings {
    uint32_t pause;
    char request[TextRoom];
};
// From the snapshot of a stop of all slots, or from the file itself for a
// snapshot that is not whole (ConfigSnapshot{}).
void ReadStopSettings(const ConfigSnapshot& snapshot, int slot, StopSettings* settings);
// Every occupied slot's settings from one read of the INI as a stop of all
// slots begins, a pause of 0 for a slot that seemed empty (its settings are
// read if it turns out occupied); whether the slots stop together. An edit
// made while the stop runs is not seen.
bool ReadAllStopSettings(StopSettings (&settings)[SlotCount]);
// StopProcess, telling whether the slot held a program. settings are the
// slot's when the caller has read them already, null to have them read.
// reports: the progress of a stop of all slots, told during the waits.
bool StopProcessIfAny(int slot, const StopSettings* settings = nullptr, StopReports* reports = nullptr);

// One slot's stop under way.
struct SlotStop {
    os::Handle process;  // the program's handle; null: the slot was empty
    StopRequest request;
    uint64_t deadline;  // when its "PauseEnd" counted from its request is over
    bool holding;       // some requests are held back until heldBackAt
    uint64_t heldBackAt;
    int ended;          // a termination was accepted
    uint32_t error;     // why it is not gone, when it is not
};

// Sends the program its requests: the slot's pause and due relaunch end,
// and an occupied slot is marked Stopping, which every relauncher leaves
// alone. False for an empty slot. The caller holds the slot's lock.
bool AskToStop(int slot, const StopSettings* settings, SlotStop* stop);
// Waits until the requests held back are due for the program to leave:
// true when they are to be sent now (SendHeldBackRequests, under the slot's
// lock), the program being still there. False at once when none are held
// back, and for good once asked. Holds no lock.
bool AwaitHeldBack(SlotStop* stop, StopReports* reports = nullptr);
// Waits until its deadline for the program (and a tree asked as a whole)
// to leave, reporting progress to reports (null: none). Holds no lock: the
// mark keeps the slot as it is.
bool AwaitLeaving(int slot, const SlotStop& stop, StopReports* reports = nullptr);
// Ends the program for certain. The caller holds the slot's lock.
void EndProgram(int slot, SlotStop* stop);
// Waits until deadline for an ended program to be gone. Holds no lock.
bool AwaitEnd(SlotStop* stop, uint64_t deadline, StopReports* reports = nullptr);
// Empties the slot of a program that is gone, or keeps one that is not
// (then false: the caller logs it once the lock is let go). The caller holds
// the slot's lock.
bool FinishStop(int slot, const SlotStop& stop, bool gone);
void LogUnended(int slot, const SlotStop& stop);

// Stops every slot from 126 down to 0 at once: all requests, then all waits,
// then all terminations and one wait for them. progress may be null; a
// non-null one hears of the stop as StopServiceSlots says. settings: each
// slot's as read for the stop (a pause of 0 where it is to be read), or null
// for all to be read. estimate: the hint the manager was last given.
void StopSlotsTogether(StopProgress progress, const StopSettings* settings, uint32_t estimate = 0);

// The progress of a stop: a report once per half of the last hint, and at
// least once a second while the stop waits for a program, so that someone
// watching the checkpoint sees it move, but never more often than every
// 20 ms, so that a stop of quick programs is not slowed by round trips to
// the manager.
struct StopReports {
    StopProgress progress;  // null: nobody to tell
    uint32_t checkpoint;
    uint64_t at;      // when the last report was made, or the stop began
    uint32_t hint;    // the hint last given
    uint64_t endsBy;  // when the stop expects to be done, for a report during a wait
};
StopReports BeginStopReports(StopProgress progress, uint32_t estimate);
// Reports hint when the last report is old enough; forced, when it is at
// least 20 ms old.
void OfferProgress(StopReports* reports, uint64_t hint, bool force = false);
// WaitForSingleObject of handle until deadline, in pieces that end when a
// report is due, each report's hint what is left until endsBy (or a second
// or two when that is past). One plain wait when reports is null.
uint32_t WaitReporting(os::Handle handle, uint64_t deadline, StopReports* reports);
