/*
 * Takes the first match: a sign seen now outranks the grace after arming, which outranks the last
 * sign's age.
 */
#include "supervisor/looks/alive_verdict.h"

AliveVerdict JudgeAlive(uint64_t tick, uint64_t armedTick, uint64_t lastSignTick, uint32_t timeout, bool seenNow) {
    if (seenNow) return AliveVerdict::Alive;
    if (tick < armedTick + timeout) return AliveVerdict::NotYet;
    return tick - lastSignTick >= timeout ? AliveVerdict::NotAlive : AliveVerdict::Alive;
}
