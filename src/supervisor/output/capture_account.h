// Opening a capture's file as its account (capture_account.cpp).
#pragma once

#include "supervisor/output/capture_record.h"

// The calling thread acts as the capture's account, when it has one, so that
// the file system lets the program's output go only where the program itself
// could write. 0 when it cannot (the last error set), *call naming the call.
int ActAsAccount(const OutputCapture* capture, const char** call);
// Back from ActAsAccount, the last error kept.
void ActAsService(const OutputCapture* capture);
// Opens the capture's file, as its account when it has one, learning its
// last byte into *last when last is given. Null on a failure, *call naming
// the failed call.
os::Handle OpenCaptureFile(OutputCapture* capture, char* last, const char** call);
