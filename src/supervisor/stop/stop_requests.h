// The requests a stop sends a program before its wait: the slot's
// "StopRequest" planned (stop_plan.h) and sent. One slot at a time, so that
// a stop of several slots together can send every slot's requests first.
#pragma once

#include <cstdint>

#include "supervisor/console/stop_plan.h"

// Sends the requests of the slot's "StopRequest" that go at once to its
// program, in the plan's order. A request that does not apply (no console,
// no window, the program gone) is passed over without a word; one that fails
// otherwise is logged. An unknown value is logged and the quit message sent.
// value is the slot's "StopRequest" as written. Returns the request it reads
// as. The caller holds the slot's lock.
StopRequest SendStopRequests(int slot, const char* value);
// Whether the plan of request holds some back (All's Ctrl+C).
bool HoldsRequestsBack(StopRequest request);
// Sends those held back, as SendStopRequests sends the others. The caller
// holds the slot's lock.
void SendHeldBackRequests(int slot, StopRequest request);

