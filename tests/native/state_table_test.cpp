// The table of a slot's states: the runs a slot goes through, the
// transitions nobody planned, rules that every cell keeps, and the keeper's
// report of a refused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "supervisor/slots/process_table.h"
#include "supervisor/slots/state_table.h"
#include "test_support.h"

namespace {

using S = SlotState;
using E = SlotEvent;

const S AllStates[] = {S::Empty, S::Running, S::Ended, S::Stopping, S::Waiting, S::Starting, S::Done, S::Unhealthy};

std::vector<E> AllEvents() {
    std::vector<E> events;
    for (int i = 0; i < SlotEventCount; ++i) events.push_back(static_cast<E>(i));
    return events;
}

// The states in which the slot holds a program.
bool Holds(S state) {
    return state == S::Running || state == S::Ended || state == S::Stopping || state == S::Starting ||
           state == S::Unhealthy;
}

struct Step {
    E event;
    S after;
};

struct SlotRun {
    const char* title;
    S from;
    std::vector<Step> steps;
};

// What the launch, the readiness wait, the watch, the monitor and the stops
// do to a slot today, in the order they do it within one hold of its lock.
const SlotRun Runs[] = {
    {"ended by itself, relaunched by the guard after its delay",
     S::Empty,
     {{E::Launched, S::Running}, {E::Ended, S::Ended}, {E::Emptied, S::Empty}, {E::RestartDue, S::Waiting},
      {E::GivenUp, S::Empty}, {E::Launched, S::Running}}},
    {"relaunched by the monitor at once",
     S::Running,
     {{E::Ended, S::Ended}, {E::Emptied, S::Empty}, {E::GivenUp, S::Empty}, {E::Launched, S::Running}}},
    {"ended with a done code, then restarted by hand",
     S::Running,
     {{E::Ended, S::Ended}, {E::Emptied, S::Empty}, {E::GivenUp, S::Empty}, {E::EndedAsDone, S::Done},
      {E::GivenUp, S::Done}, {E::Launched, S::Running}}},
    {"ready in time", S::Running, {{E::AwaitingReady, S::Starting}, {E::Ready, S::Running}}},
    {"not ready in time", S::Running, {{E::AwaitingReady, S::Starting}, {E::NotReadyInTime, S::Running}}},
    {"ended while awaited, the wait over after",
     S::Starting,
     {{E::Ended, S::Ended}, {E::Emptied, S::Empty}, {E::NotReadyInTime, S::Empty}}},
    {"stopped while awaited",
     S::Starting,
     {{E::GivenUp, S::Starting}, {E::AskedToStop, S::Stopping}, {E::NotReadyInTime, S::Stopping},
      {E::Stopped, S::Ended}, {E::Emptied, S::Empty}}},
    // The readiness wait begins after the launch let go of the lock: a stop
    // of every slot together may have marked the slot first.
    {"a stop came before the readiness wait",
     S::Running,
     {{E::AskedToStop, S::Stopping}, {E::AwaitingReady, S::Stopping}, {E::Stopped, S::Ended}, {E::Emptied, S::Empty}}},
    {"a stop that could not end it", S::Running, {{E::AskedToStop, S::Stopping}, {E::CouldNotBeEnded, S::Running}}},
    {"a stop whose program's exit code is unknown", S::Stopping, {{E::Emptied, S::Empty}}},
    {"a stop cancels a relaunch due", S::Waiting, {{E::GivenUp, S::Empty}}},
    {"a failed launch made due again, then given up",
     S::Empty,
     {{E::LaunchFailed, S::Empty}, {E::RestartDue, S::Waiting}, {E::LaunchFailed, S::Waiting},
      {E::RestartDue, S::Waiting}, {E::GivenUp, S::Empty}}},
    {"a done slot whose relaunch failed", S::Done, {{E::LaunchFailed, S::Done}, {E::RestartDue, S::Waiting}}},
    {"a waiting slot launched before its time", S::Waiting, {{E::Launched, S::Running}}},
    {"found not alive, then restarted through its stop",
     S::Running,
     {{E::FoundNotAlive, S::Unhealthy}, {E::AskedToStop, S::Stopping}, {E::Stopped, S::Ended},
      {E::Emptied, S::Empty}, {E::Launched, S::Running}}},
    {"found not alive, it ends by itself before the restart",
     S::Unhealthy,
     {{E::FoundNotAlive, S::Unhealthy}, {E::Ended, S::Ended}, {E::Emptied, S::Empty}}},
    {"an unhealthy program that its stop could not end runs on",
     S::Unhealthy,
     {{E::AskedToStop, S::Stopping}, {E::CouldNotBeEnded, S::Running}}},
};

TEST(StateTableTest, CarriesEverySlotThroughTheRunsItHasToday) {
    for (const SlotRun& run : Runs) {
        SCOPED_TRACE(run.title);
        S state = run.from;
        for (const Step& step : run.steps) {
            SCOPED_TRACE(SlotEventName(step.event));
            std::optional<S> next = NextState(state, step.event);
            ASSERT_TRUE(next.has_value()) << "from " << SlotStateName(state);
            EXPECT_EQ(*next, step.after) << "from " << SlotStateName(state) << " to " << SlotStateName(*next);
            state = *next;
        }
    }
}

struct Refused {
    E event;
    std::vector<S> from;
    const char* why;
};

const Refused RefusedCases[] = {
    {E::Launched, {S::Running, S::Ended, S::Stopping, S::Starting}, "a second program in an occupied slot"},
    {E::Ended, {S::Empty, S::Waiting, S::Done, S::Ended}, "an end without a program"},
    {E::Ended, {S::Stopping}, "the relaunchers leave a stopping slot to its stop"},
    {E::Stopped, {S::Empty, S::Running, S::Starting, S::Waiting, S::Done}, "a stop's end without the stop"},
    {E::Emptied, {S::Running, S::Starting}, "emptied without its end noted"},
    {E::Emptied, {S::Empty, S::Waiting, S::Done}, "emptied twice"},
    {E::AskedToStop, {S::Empty, S::Waiting, S::Done, S::Ended}, "a stop begun without a program"},
    {E::CouldNotBeEnded, {S::Empty, S::Running, S::Starting, S::Waiting, S::Done}, "kept outside a stop"},
    {E::EndedAsDone, {S::Running, S::Starting, S::Stopping, S::Waiting, S::Done}, "done while held, or twice"},
    {E::RestartDue, {S::Running, S::Starting, S::Stopping, S::Ended}, "a relaunch due beside a program"},
    {E::AwaitingReady, {S::Empty, S::Waiting, S::Done, S::Starting}, "a wait for no program, or twice"},
    {E::LaunchFailed, {S::Running, S::Starting, S::Stopping}, "a failed launch of an occupied slot"},
    {E::FoundNotAlive, {S::Empty, S::Ended, S::Stopping, S::Waiting, S::Starting, S::Done},
     "judged without a running program, while it starts or while it stops"},
    {E::Launched, {S::Unhealthy}, "a second program beside an unhealthy one"},
};

TEST(StateTableTest, RefusesTheTransitionsNobodyPlanned) {
    for (const Refused& refused : RefusedCases) {
        SCOPED_TRACE(std::string(SlotEventName(refused.event)) + ": " + refused.why);
        for (S state : refused.from)
            EXPECT_EQ(NextState(state, refused.event), std::nullopt) << "from " << SlotStateName(state);
    }
    EXPECT_EQ(NextState(S::Running, E::Count), std::nullopt);
    EXPECT_EQ(NextState(static_cast<S>('?'), E::GivenUp), std::nullopt) << "a state without a row";
}

// Rules each cell keeps, so that a cell added for a new state or event that
// breaks one fails here before any run meets it.
TEST(StateTableTest, EveryCellKeepsTheRulesOfAProgramHeld) {
    for (S state : AllStates) {
        EXPECT_STRNE(SlotStateName(state), "unknown");
        // Every state has its row: a stop's cancel of a relaunch due applies to each.
        EXPECT_TRUE(NextState(state, E::GivenUp).has_value()) << SlotStateName(state) << " has no row";
        for (E event : AllEvents()) {
            std::optional<S> next = NextState(state, event);
            if (!next) continue;
            SCOPED_TRACE(std::string(SlotStateName(state)) + " on " + SlotEventName(event));
            EXPECT_TRUE(NextState(*next, E::GivenUp).has_value()) << "leads to a state without a row";
            switch (event) {
            case E::Launched:
                EXPECT_FALSE(Holds(state));
                EXPECT_EQ(*next, S::Running);
                break;
            case E::LaunchFailed:
            case E::RestartDue:
            case E::EndedAsDone:
                EXPECT_FALSE(Holds(state));
                EXPECT_FALSE(Holds(*next));
                break;
            case E::Emptied:
                EXPECT_TRUE(Holds(state));
                EXPECT_EQ(*next, S::Empty);
                break;
            case E::Ended:
            case E::Stopped:
                EXPECT_EQ(*next, S::Ended);
                break;
            case E::AwaitingReady:
            case E::AskedToStop:
            case E::CouldNotBeEnded:
                EXPECT_TRUE(Holds(state));
                EXPECT_TRUE(Holds(*next));
                break;
            case E::FoundNotAlive:
                EXPECT_TRUE(Holds(state));
                EXPECT_EQ(*next, S::Unhealthy);
                break;
            case E::Ready:
            case E::NotReadyInTime:
            case E::GivenUp:
                // The slot may have moved on: these change whether it holds a
                // program no more than they find it.
                EXPECT_EQ(Holds(state), Holds(*next));
                break;
            case E::Count:
                ADD_FAILURE() << "Count is no event";
                break;
            }
        }
    }
    std::vector<std::string> names;
    for (E event : AllEvents()) {
        std::string name = SlotEventName(event);
        EXPECT_NE(name, "unknown");
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name << " named twice";
        names.push_back(name);
    }
}

class KeeperTest : public CoreTest {};

// What only the double can show: the keeper's answer to a caller that asks
// for a transition the table refuses.
TEST_F(KeeperTest, ReportsARefusedTransitionAndKeepsTheState) {
    LockSlot(4);
    KeepUnended(4, 5);  // outside any stop
    NoteDone(4);        // planned: empty, then done
    NoteStopping(4);    // a stop of a done slot without a program
    UnlockSlot(4);
    EXPECT_EQ(LogMessages(), (Lines{"Process 4: no change of state planned from empty on could not be ended; its state is kept",
                                    "Process 4: no change of state planned from done on asked to stop; its state is kept"}));
    EXPECT_EQ(ReadSlot(4).state, S::Done);
    EXPECT_EQ(TakeUnplannedTransitions(),
              (Lines{"process 4: could not be ended while empty", "process 4: asked to stop while done"}));
    EXPECT_EQ(TakeUnplannedTransitions(), Lines{}) << "each told once";
}

}  // namespace
