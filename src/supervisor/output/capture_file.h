// The capture thread's writes to a capture's file (capture_file.cpp): opened
// as the capture's account, rotated by size. The thread's alone.
#pragma once

#include <cstddef>

#include "supervisor/output/capture_record.h"

void CloseFile(OutputCapture* capture);
// What cannot be written is dropped: the pipe must be read on whatever the
// file does. A refused rotation loses nothing: the rest goes to the file
// past its limit.
void WriteOutput(OutputCapture* capture, const char* data, size_t length);
