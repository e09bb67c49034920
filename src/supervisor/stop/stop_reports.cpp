// The progress reports of a stop of many slots.
#include "supervisor/stop/stop.h"

namespace {

// A report is a round trip to the manager (2 to 3 ms under Wine): never
// more often than this, whatever the hint.
constexpr uint32_t ShortestSpacing = 20;
// An administrator watching "sc query" sees the checkpoint move at least
// this often while the stop lasts.
constexpr uint32_t LongestSpacing = 1000;
// The hint of a report during a wait that outlasts the estimate: the next
// report comes within a second.
constexpr uint32_t OverdueHint = 2 * LongestSpacing;

uint64_t Spacing(uint32_t hint) {
    uint64_t half = hint / 2;
    return half < ShortestSpacing ? ShortestSpacing : half > LongestSpacing ? LongestSpacing : half;
}

void Report(StopReports* reports, uint64_t now, uint64_t hint) {
    reports->at = now;
    reports->hint = hint > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hint);
    reports->progress(++reports->checkpoint, reports->hint, false);
}

}  // namespace

StopReports BeginStopReports(StopProgress progress, uint32_t estimate) {
    uint64_t now = os::GetTickCount64();
    return StopReports{progress, 1, now, estimate, now + estimate};
}

void OfferProgress(StopReports* reports, uint64_t hint, bool force) {
    if (reports->progress == nullptr) return;
    uint64_t now = os::GetTickCount64();
    // Forced, a report still waits out the shortest spacing: the one just
    // made carries a hint that covers what follows.
    if (now - reports->at < (force ? ShortestSpacing : Spacing(reports->hint))) return;
    Report(reports, now, hint);
}

uint32_t WaitReporting(os::Handle handle, uint64_t deadline, StopReports* reports) {
    uint64_t now = os::GetTickCount64();
    if (reports == nullptr || reports->progress == nullptr)
        return os::WaitForSingleObject(handle, deadline > now ? static_cast<uint32_t>(deadline - now) : 0);
    for (;;) {
        uint64_t due = reports->at + Spacing(reports->hint);
        if (due <= now) {
            uint64_t left = reports->endsBy > now ? reports->endsBy - now : 0;
            Report(reports, now, left > OverdueHint ? left : OverdueHint);
            due = now + Spacing(reports->hint);
        }
        uint64_t end = due < deadline ? due : deadline;
        uint32_t result = os::WaitForSingleObject(handle, end > now ? static_cast<uint32_t>(end - now) : 0);
        if (result != os::WAIT_TIMEOUT || end == deadline) return result;
        now = os::GetTickCount64();
    }
}
