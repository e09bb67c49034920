// A slot's states by one table, a row per state and a cell per event, as
// s6-supervise keeps its own: whoever handles an event asks here, never
// assigns a state of its own. "Stays" cells are events that may find the
// slot already moved on (a readiness wait that ends after the program did,
// a stop that cancels a relaunch of a slot that had none due).
#include "supervisor/slots/state_table.h"

namespace {

using S = SlotState;

// A cell: the state that follows, or Refused for a transition nobody planned.
enum class Cell : char {
    Refused = 0,
    Stays = 1,
    Empty = static_cast<char>(S::Empty),
    Running = static_cast<char>(S::Running),
    Ended = static_cast<char>(S::Ended),
    Stopping = static_cast<char>(S::Stopping),
    Waiting = static_cast<char>(S::Waiting),
    Starting = static_cast<char>(S::Starting),
    Done = static_cast<char>(S::Done),
    Unhealthy = static_cast<char>(S::Unhealthy),
};

struct Row {
    SlotState state;
    Cell cells[SlotEventCount];
};

// A row holds a cell for every event, so that an event added to the
// enumeration and not to a row does not compile.
template <typename... Cells>
constexpr Row Of(SlotState state, Cells... cells) {
    static_assert(sizeof...(Cells) == SlotEventCount, "a row needs a cell for every event");
    return Row{state, {cells...}};
}

constexpr Cell _ = Cell::Refused;
constexpr Cell Stays = Cell::Stays;

// Columns: Launched, LaunchFailed, AwaitingReady, Ready, NotReadyInTime,
// Ended, Emptied, EndedAsDone, AskedToStop, Stopped, CouldNotBeEnded,
// RestartDue, GivenUp, FoundNotAlive.
constexpr Row Table[] = {
    // A launch fills an empty slot; a failed one leaves it as it was.
    Of(S::Empty, Cell::Running, Stays, _, Stays, Stays, _, _, Cell::Done, _, _, _, Cell::Waiting, Stays, _),
    Of(S::Running, _, _, Cell::Starting, Stays, Stays, Cell::Ended, _, _, Cell::Stopping, _, _, _, Stays,
       Cell::Unhealthy),
    // Seen ended, the slot is emptied within the same hold of its lock.
    Of(S::Ended, _, _, _, Stays, Stays, _, Cell::Empty, _, _, _, _, _, Stays, _),
    // A readiness wait that begins once a stop has marked the slot leaves
    // it the stop's: the relaunchers pass a stopping slot by. A second stop
    // may come while the stop of every slot together waits holding no lock
    // (a request carried out where it arrived, the worker's queue full).
    Of(S::Stopping, _, _, Stays, Stays, Stays, _, Cell::Empty, _, Stays, Cell::Ended, Cell::Running, _, Stays, _),
    // A launch of a waiting slot, made before its time, ends the wait.
    Of(S::Waiting, Cell::Running, Stays, _, Stays, Stays, _, _, _, _, _, _, Stays, Cell::Empty, _),
    Of(S::Starting, _, _, _, Cell::Running, Cell::Running, Cell::Ended, _, _, Cell::Stopping, _, _, _, Stays, _),
    Of(S::Done, Cell::Running, Stays, _, Stays, Stays, _, _, _, _, _, _, Cell::Waiting, Stays, _),
    // Found not alive, it waits for the restart that the look asked for:
    // only its stop, or its own end first, moves it on.
    Of(S::Unhealthy, _, _, _, Stays, Stays, Cell::Ended, _, _, Cell::Stopping, _, _, _, Stays, Stays),
};

}  // namespace

std::optional<SlotState> NextState(SlotState state, SlotEvent event) {
    int column = static_cast<int>(event);
    if (column < 0 || column >= SlotEventCount) return std::nullopt;
    for (const Row& row : Table) {
        if (row.state != state) continue;
        Cell cell = row.cells[column];
        if (cell == Cell::Refused) return std::nullopt;
        if (cell == Cell::Stays) return state;
        return static_cast<SlotState>(cell);
    }
    return std::nullopt;
}

const char* SlotStateName(SlotState state) {
    switch (state) {
    case S::Empty: return "empty";
    case S::Running: return "running";
    case S::Ended: return "ended";
    case S::Stopping: return "stopping";
    case S::Waiting: return "waiting";
    case S::Starting: return "starting";
    case S::Done: return "done";
    case S::Unhealthy: return "unhealthy";
    }
    return "unknown";
}

const char* SlotEventName(SlotEvent event) {
    switch (event) {
    case SlotEvent::Launched: return "launched";
    case SlotEvent::LaunchFailed: return "launch failed";
    case SlotEvent::AwaitingReady: return "awaiting ready";
    case SlotEvent::Ready: return "ready";
    case SlotEvent::NotReadyInTime: return "not ready in time";
    case SlotEvent::Ended: return "ended";
    case SlotEvent::Emptied: return "emptied";
    case SlotEvent::EndedAsDone: return "ended as done";
    case SlotEvent::AskedToStop: return "asked to stop";
    case SlotEvent::Stopped: return "stopped";
    case SlotEvent::CouldNotBeEnded: return "could not be ended";
    case SlotEvent::RestartDue: return "restart due";
    case SlotEvent::GivenUp: return "given up";
    case SlotEvent::FoundNotAlive: return "found not alive";
    case SlotEvent::Count: break;
    }
    return "unknown";
}
