// The wait of a launch loop for a slot's program to be ready (ready_wait.cpp).
#pragma once

#include <cstdint>

#include "config/slot_readiness.h"

// Waits, holding no lock, until the program just launched into the slot is
// ready by rule, or timeout milliseconds have passed, or it ended, or the
// slot was stopped or restarted, or launches closed; the slot shows as
// starting meanwhile. Each look takes the slot's lock for a moment. Logs a
// program not ready in time and one that ended first.
void WaitUntilReady(int slot, const ReadyRule& rule, uint32_t timeout);
