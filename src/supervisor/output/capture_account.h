// Opening a capture's file as its account (capture_account.cpp).
#pragma once

#include <vector>

#include "supervisor/output/capture_record.h"

// The calling thread acts as the capture's account, when it has one, so that
// the file system lets the program's output go only where the program itself
// could write. 0 when it cannot (the last error set), *call naming the call.
int ActAsAccount(const OutputCapture* capture, const char** call);
// Back from ActAsAccount, the last error kept.
void ActAsService(const OutputCapture* capture);
// The one open of a capture's file, at the launch and at every reopen: as its
// account when it has one; for writing at its end, learning its last byte
// into *last when last is given, or, inherited, for the program to append to;
// and judged on the handle before anything is written to it. Null when it
// cannot be opened (*call naming the failed call, the last error set) or is
// refused: *judged then says why (a host file, a console or a port, or
// Failed when what it is could not be told). hosts: HostFiles(), made by the
// caller just before, once for the opens of one launch.
os::Handle OpenCaptureFile(OutputCapture* capture, bool inherited, char* last, const char** call,
                           Judgement* judged, const std::vector<HostFile>& hosts);
// A refused open, as the launch logs it.
void LogRefusal(const OutputCapture* capture, const Judgement& judged);
// Kept for comparing with the files of the slots launched after it; takes
// the captures' lock.
void NoteJudged(OutputCapture* capture, const Judgement& judged);
