// The user-defined control codes that ask the service to restart programs:
// 128 + slot for one slot, 255 for every slot. The one mapping between the
// two, used by the control handler and by "-b n", beside the slot rules
// whose count it takes.
#pragma once

#include <cstdint>

#include "config/slot_rules.h"

// "-b 127" and the code 255 mean every slot.
constexpr int EverySlot = SlotCount;

// The code that restarts slot (0 to 126), or every slot for EverySlot; 0 for
// any other number, which no control can carry.
uint32_t RestartControlOf(int slot);
// The slot that a code restarts, EverySlot for 255; -1 for a code that is not
// a restart control.
int SlotOfRestartControl(uint32_t control);
