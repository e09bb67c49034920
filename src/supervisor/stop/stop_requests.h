// The requests a stop sends a program before its wait: the slot's
// "StopRequest" planned (stop_plan.h) and sent. One slot at a time, so that
// a stop of several slots together can send every slot's requests first.
#pragma once

#include <cstdint>

#include "supervisor/console/stop_plan.h"

// Sends the requests of the slot's "StopRequest" to its program, in the
// plan's order. A request that does not apply (no console, no window, the
// program gone) is passed over without a word; one that fails otherwise is
// logged. An unknown value is logged and the quit message sent. value is
// the slot's "StopRequest" as written. Returns the request it reads as. The
// caller holds the slot's lock.
StopRequest SendStopRequests(int slot, const char* value);

// The console is the whole process's, and a program launched while the
// service is attached to another program's console joins that console: a
// launch creates its program under this lock, and the Ctrl+C request
// attaches under it. Taken inside a slot's lock, never around a wait.
void CreateConsoleAttachLock();
void LockConsoleAttach();
void UnlockConsoleAttach();
