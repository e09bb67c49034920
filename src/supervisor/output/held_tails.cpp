// Held tails and stamps: a line that a read left unfinished waits for its
// end, at most HeldTailMilliseconds, so that lines reach the file whole.
#include "supervisor/output/held_tails.h"

#include <string>
#include <vector>

#include "status/status_forms.h"
#include "supervisor/output/capture_file.h"
#include "supervisor/output/output_lines.h"

// The captures whose tail is held back.
static std::vector<OutputCapture*> Holding;

void Unhold(OutputCapture* capture) {
    capture->held.clear();
    std::erase(Holding, capture);
}

void WriteHeld(OutputCapture* capture) {
    if (capture->held.empty()) return;
    std::string tail;
    tail.swap(capture->held);
    Unhold(capture);
    WriteOutput(capture, tail.data(), tail.size());
}

// The local time now, as the status shows times, with milliseconds; the one
// before when it cannot be told.
static const std::string& Stamp() {
    static std::string last = IsoLocalTimeMilliseconds(os::SystemTime{}, 0);
    os::SystemTime local{};
    int offset = 0;
    if (os::LocalTimeOf(os::GetSystemTimeAsFileTime(), &local, &offset)) last = IsoLocalTimeMilliseconds(local, offset);
    return last;
}

void TakeOutput(OutputCapture* capture, const char* data, size_t length) {
    if (capture->stamped) {
        capture->stamping.clear();
        StampLines(data, length, Stamp(), &capture->lineBegins, &capture->stamping);
        data = capture->stamping.data();
        length = capture->stamping.size();
    }
    bool holding = !capture->held.empty();
    if (holding) {
        capture->held.append(data, length);
        data = capture->held.data();
        length = capture->held.size();
    }
    size_t now = OutputToWrite(data, length, false);
    if (holding && now == 0) return;  // the same line, held since its first byte
    if (now == length) {
        if (holding) {
            WriteHeld(capture);
        } else {
            WriteOutput(capture, data, length);
        }
        return;
    }
    if (holding) {
        WriteOutput(capture, data, now);
        capture->held.erase(0, now);
    } else {
        WriteOutput(capture, data, now);
        capture->held.assign(data + now, length - now);
        Holding.push_back(capture);
    }
    capture->heldSince = os::GetTickCount64();
}

uint32_t WriteDueTails() {
    if (Holding.empty()) return os::INFINITE;
    uint64_t now = os::GetTickCount64();
    uint64_t next = UINT64_MAX;
    for (size_t i = 0; i < Holding.size();) {
        OutputCapture* capture = Holding[i];
        uint64_t due = capture->heldSince + HeldTailMilliseconds;
        if (due <= now) {
            WriteHeld(capture);  // takes it out of Holding
            continue;
        }
        if (due < next) next = due;
        ++i;
    }
    return next == UINT64_MAX ? os::INFINITE : static_cast<uint32_t>(next - now);
}

void ForgetHeldTails() { Holding.clear(); }
