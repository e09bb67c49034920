#include "supervisor/readiness/ready_decision.h"

ReadyStep DecideReadiness(ReadyKind kind, const ReadyLook& look, uint64_t waitedMilliseconds,
                          uint32_t timeoutMilliseconds) {
    if (look.stopped) return ReadyStep::Stopped;
    // A condition met counts even when the program has ended since: a file
    // it wrote before it left was there.
    if (look.met && kind != ReadyKind::Exited) return ReadyStep::Ready;
    if (look.ended) return kind == ReadyKind::Exited && look.exitCode == 0 ? ReadyStep::Ready : ReadyStep::EndedFirst;
    if (waitedMilliseconds >= timeoutMilliseconds) return ReadyStep::NotReady;
    return ReadyStep::Wait;
}

uint32_t ReadyLookInterval(ReadyKind kind) {
    return kind == ReadyKind::File ? FileLookMilliseconds : ReadyLookMilliseconds;
}
