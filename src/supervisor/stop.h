// The stop of one slot's program (stop.cpp), for the stop of the service.
#pragma once

#include <cstdint>

// "PauseEnd" of the slot as a stop waits it, and that plus the bound on the
// termination that may follow: what a stop of the slot may take.
uint32_t PauseEndMilliseconds(int slot);
uint32_t StopCostMilliseconds(int slot);
// StopProcess, telling whether the slot held a program.
bool StopProcessIfAny(int slot);
