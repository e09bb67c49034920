// The launch's step that reads a slot's planned restarts ("RestartEvery",
// "RestartAt") for the program it just filled in.
#pragma once

// Notes the slot's plan in its record; a value that cannot be read is logged
// and plans nothing. The caller holds the slot's lock.
void PlanSlotRestarts(int slot);
