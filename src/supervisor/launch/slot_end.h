// The end of a slot's program, in one place (slot_end.cpp).
#pragma once

// Lets go of all the slot holds, in this order: the registered wait on its
// program's end; what is left in its job, if it has one, which is then
// closed; the output capture, once the rest of the output is in the file (at
// most OutputDrainMilliseconds, at once when the job took every holder of the
// pipe with it); the primary-thread handle, then the process handle. Then
// the record is emptied. The caller holds the slot's lock.
void EmptySlot(int slot);
