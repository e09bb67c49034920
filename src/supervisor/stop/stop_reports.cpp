// The progress reports of a stop of many slots.
#include "supervisor/stop/stop.h"

// A report is a round trip to the manager (2 to 3 ms under Wine): never
// more often than this, whatever the hint.
constexpr uint32_t ProgressMilliseconds = 20;

StopReports BeginStopReports(StopProgress progress, uint32_t estimate) {
    return StopReports{progress, 1, os::GetTickCount64(), estimate};
}

void OfferProgress(StopReports* reports, uint64_t hint, bool force) {
    if (reports->progress == nullptr) return;
    uint64_t now = os::GetTickCount64();
    uint64_t spacing = reports->hint / 2 > ProgressMilliseconds ? reports->hint / 2 : ProgressMilliseconds;
    if (!force && now - reports->at < spacing) return;
    reports->at = now;
    reports->hint = hint > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hint);
    reports->progress(++reports->checkpoint, reports->hint, false);
}
