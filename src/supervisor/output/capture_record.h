// The record of one capture (output_capture.h), shared by the slot that
// holds it and the capture thread: the slot makes it, begins it and lets go
// of it; the thread reads its pipe, writes its file, and sees its pipe end.
// It is freed by whichever comes last, once no packet naming it is left on
// the port. The fields each side alone touches need no lock; the rest are
// under the captures' lock, which is taken after a slot's lock and held
// through no wait. For the files of this room only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/host_files.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "supervisor/output/output_capture.h"

// What a posted packet asks of the capture thread (its byte count); a packet
// with the key 0 ends the thread.
enum Command : uint32_t {
    BeginReading = 1,
    DropTheRest = 2,
};

struct OutputCapture {
    int slot;
    char path[TextRoom];
    uint64_t limit;
    int keep;
    bool stamped;        // "OutputTimestamps"
    bool direct;         // "OutputDirect": writeEnd is the file, there is no pipe
    os::Handle readEnd;
    os::Handle writeEnd;
    os::Handle drained;  // set once the pipe has ended and the file is closed
    // A slot with an account: its logon, as which every open of the file is
    // made; set before the first read, closed when the capture is freed.
    os::Handle token;
    char openedLast;  // the last byte of the file that the launch opened
    // What its file was found to be at its last open (its identity, final
    // path), under the captures' lock: what another slot's output is
    // compared with.
    Judgement judged;

    // The capture thread's alone.
    os::Overlapped overlapped;
    os::Handle file;
    uint64_t size;
    bool reported;  // a failure of its file was logged
    bool refusalNoted;  // a refused rotation was logged since the last that succeeded
    bool dropping;
    bool begun;       // the file was opened once, and the run set apart from the one before
    bool lineBegins;  // the next byte read begins a line (for its stamp)
    std::string held;     // the unterminated tail held back
    uint64_t heldSince;   // GetTickCount64 when its first byte came
    std::string stamping; // the read with its stamps
    // "ReadyWhen" output:TEXT: the text, empty for none, and the end of the
    // line that the last chunk left unfinished.
    std::string readyText;
    std::string readyCarry;

    std::atomic<bool> readySeen;  // a line held readyText
    // "AliveWhen" output:TEXT: reads holding a line with aliveText, counted
    // on and on by the capture thread.
    std::string aliveText;
    std::string aliveCarry;
    std::atomic<uint64_t> aliveLines{0};

    // Under the captures' lock.
    bool finished;  // the pipe has ended
    bool released;  // the slot let go
    int posts;      // packets naming it not yet taken

    char buffer[OutputReadBytes];
};

// The captures' lock (made by CreateOutputLock).
void LockCaptures();
void UnlockCaptures();
// Takes a new capture into the list of those not yet freed. Lock held.
void AddCapture(OutputCapture* capture);
// The slot other than capture's whose program writes the file judged, or -1.
// Lock held.
int SlotWriting(const OutputCapture* capture, const Judgement& judged);
// Frees the capture once nothing refers to it any more. Lock held.
void Settle(OutputCapture* capture);
// Frees every capture, whatever refers to it: for the end of a test.
void FreeAllCaptures();
