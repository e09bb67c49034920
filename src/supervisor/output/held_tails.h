// The unterminated tails that the capture thread holds back, and the stamps
// of "OutputTimestamps" (held_tails.cpp). The thread's alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/output/capture_record.h"

void Unhold(OutputCapture* capture);
// The held tail goes to the file as it stands.
void WriteHeld(OutputCapture* capture);
// A read's bytes: stamped, after what was held back, and written up to the
// last line end; the tail after it is held back.
void TakeOutput(OutputCapture* capture, const char* data, size_t length);
// The tails held their time are written; returns the milliseconds until the
// next one is due, INFINITE when none is held.
uint32_t WriteDueTails();
// Holds nothing more: for the end of a test.
void ForgetHeldTails();
