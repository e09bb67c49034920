#include "status/status_decision.h"

#include "platform/platform.h"

const char* SlotShownName(SlotShown state) {
    switch (state) {
    case SlotShown::Running: return "running";
    case SlotShown::Ended: return "ended";
    case SlotShown::Waiting: return "waiting";
    case SlotShown::Empty: return "empty";
    case SlotShown::Orphaned: return "orphaned";
    case SlotShown::Starting: return "starting";
    case SlotShown::Done: return "done";
    case SlotShown::Unhealthy: return "unhealthy";
    }
    return "unknown";
}

SlotShown DecideSlotState(const SlotEntry& entry, Liveness program, bool writerAlive, bool doneExit) {
    bool pending = entry.nextLaunchTime != 0 || entry.state == RecordedState::Waiting;
    if (entry.pid == 0) {
        if (entry.state == RecordedState::Done) return SlotShown::Done;
        return writerAlive && pending ? SlotShown::Waiting : SlotShown::Empty;
    }
    bool alive = program == Liveness::Alive || program == Liveness::Unknown;
    // A program that was seen to end is not brought back by a reused id.
    if (entry.state == RecordedState::Ended || entry.state == RecordedState::Waiting) alive = false;
    if (!writerAlive) return alive ? SlotShown::Orphaned : doneExit ? SlotShown::Done : SlotShown::Ended;
    if (alive)
        return entry.state == RecordedState::Starting    ? SlotShown::Starting
               : entry.state == RecordedState::Unhealthy ? SlotShown::Unhealthy
                                                         : SlotShown::Running;
    if (pending) return SlotShown::Waiting;
    return doneExit ? SlotShown::Done : SlotShown::Ended;
}

const char* WhyNotHealthy(SlotShown state) {
    // No default: a new state does not compile here until it is judged.
    switch (state) {
    case SlotShown::Running:
    case SlotShown::Starting:
    case SlotShown::Done:
        return nullptr;
    case SlotShown::Ended: return "its program has ended and has not been launched again";
    case SlotShown::Waiting: return "its program has ended and its relaunch is pending";
    case SlotShown::Empty: return "no program runs in it and none is due to be launched";
    case SlotShown::Orphaned: return "the service is not running; the program it last launched still runs unsupervised";
    case SlotShown::Unhealthy: return "its program was found not alive (AliveWhen) and is being restarted";
    }
    return "its state is unknown";
}

int StatusExitCode(bool serviceUp, bool slotsKnown, const std::vector<SlotShown>& slots) {
    if (!serviceUp) return 3;
    if (!slotsKnown) return 1;
    for (SlotShown state : slots)
        if (WhyNotHealthy(state) != nullptr) return 2;
    return 0;
}

bool ServiceIsUp(uint32_t managerState, bool processAlive) {
    return (managerState == os::SERVICE_RUNNING || managerState == os::SERVICE_PAUSED) && processAlive;
}

const char* ServiceStateName(uint32_t state) {
    switch (state) {
    case os::SERVICE_STOPPED: return "STOPPED";
    case os::SERVICE_START_PENDING: return "START_PENDING";
    case os::SERVICE_STOP_PENDING: return "STOP_PENDING";
    case os::SERVICE_RUNNING: return "RUNNING";
    case os::SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case os::SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case os::SERVICE_PAUSED: return "PAUSED";
    }
    return "UNKNOWN";
}
