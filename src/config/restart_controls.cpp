#include "config/restart_controls.h"

static constexpr uint32_t FirstRestartControl = 128;

uint32_t RestartControlOf(int slot) {
    if (slot < 0 || slot > EverySlot) return 0;
    return FirstRestartControl + static_cast<uint32_t>(slot);
}

int SlotOfRestartControl(uint32_t control) {
    if (control < FirstRestartControl || control > FirstRestartControl + EverySlot) return -1;
    return static_cast<int>(control - FirstRestartControl);
}
