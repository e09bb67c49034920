// The capture thread (capture_thread.cpp): one for every piped slot, reading
// each pipe with overlapped reads on one completion port, started at the
// first capture.
#pragma once

#include <cstdint>

#include "supervisor/output/capture_record.h"

// The call that failed and its error, logged once the captures' lock is let go.
struct Failure {
    const char* call;
    uint32_t error;
};

// The port and the thread, at the first capture. The caller holds the
// captures' lock.
bool StartCapture(Failure* failure);
// Joins a capture's read end to the port; null on a failure, the last error set.
os::Handle JoinCapturePort(os::Handle readEnd, OutputCapture* capture);
// Posts command for the capture to the thread; 0 on a failure, the last
// error set. The caller has counted the post.
int PostToCaptureThread(OutputCapture* capture, Command command);
// Ends the thread and forgets the port and the held tails: for the end of a test.
void EndCaptureThread();
