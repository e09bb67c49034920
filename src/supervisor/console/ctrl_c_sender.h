// The console run's Ctrl+C to a program (ctrl_c_sender.cpp). An attach gives
// up the attaching process's console and replaces its control routine, which
// the console run must keep; so a short-lived child of this executable, made
// without a console and without a handle of ours, attaches in its place.
#pragma once

#include <cstdint>

// The errors of AttachConsole that tell that the request does not apply: 31
// is what Windows gives for a program without a console and 87 for one that
// has ended; Wine gives 6 for both.
bool HasNoConsole(uint32_t error);

// How long the console run waits for its sender before it ends it.
constexpr uint32_t CtrlCSenderMilliseconds = 5000;

// Ctrl+C to the console of slot's program, processId, through the sender,
// waited for at most CtrlCSenderMilliseconds. What the sender could not do
// is logged as the service's own attach logs it; a sender that could not be
// started, did not finish or ended otherwise, as the sender's failure.
void SendCtrlCThroughChild(int slot, uint32_t processId);
