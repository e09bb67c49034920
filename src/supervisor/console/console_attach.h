// The service's attach to a program's console. The console is the whole
// process's, and a program launched while the service is attached to another
// program's console joins that console: a launch creates its program under
// this room's lock, and the Ctrl+C request attaches under it.
#pragma once

#include <cstdint>

// Made once per run, before the first launch. Taken inside a slot's lock,
// never around a wait.
void CreateConsoleAttachLock();
void LockConsoleAttach();
void UnlockConsoleAttach();

// Ctrl+C to the console of slot's program, processId: the service attaches
// to it, raises the event for every process on it (so a "cmd /c" tree is
// asked as a whole) and lets go; the console run has its child do the same
// (ctrl_c_sender.cpp). A program without a console is passed over without a
// word; another failure is logged. The caller holds the slot's lock.
void SendCtrlC(int slot, uint32_t processId);
