// The control worker: one thread that carries out the stop of the service and
// the restart requests, one at a time in order of arrival, so that the
// control handler can answer the manager at once.
#pragma once

#include <cstdint>

#include "supervisor/supervisor.h"

// Restart requests name a slot, or every slot with this.
constexpr int AllSlots = SlotCount;

// How long the handler waits for a restart before it answers: below the 10 s
// that Wine's manager waits for an answer and Windows' 30 s.
constexpr uint32_t RestartAnswerMilliseconds = 8000;

// Readies the queue before any control can arrive; the stop's progress is
// reported through progress.
void PrepareControlQueue(StopProgress progress);
// Starts the worker. Until it runs, and for good when its thread or events
// could not be made (0, logged), requests are carried out where they arrive.
int StartControlWorker();
// Ends the worker once nothing more can arrive, after a request under way is
// done, and waits for its thread.
void EndControlWorker();

// The stop, in two steps so that its pending report can go out before any
// progress is reported. PrepareStop closes launches and estimates the stop's
// length in milliseconds; false when a stop was already requested.
bool PrepareStop(uint32_t* estimate);
// A stop with nothing to do, carried out at once by the caller: when no slot
// holds a program, no launch is under way and no request is queued or being
// carried out, it closes launches, writes the status file if need be and
// reports the service stopped, and returns true. Otherwise false, and the
// stop goes the way of PrepareStop and RequestStop.
bool StopAtOnce();
// Then RequestStop queues it ahead of everything not yet begun, which it
// makes void, and returns; without the worker it returns once it is done.
void RequestStop();
// A restart of one slot or of AllSlots: queued, then waited for at most
// waitMilliseconds. Nothing once a stop was requested. 1 when it was done
// within the wait.
int RequestRestart(int slot, uint32_t waitMilliseconds);
