// The exit watch's thread (exit_watch.cpp), for the exit monitor's pass.
#pragma once

// Carries out the end of the slot's program if it has ended, with its log
// entries: emptied, and a relaunch due now, later, or not at all. Takes the
// slot's lock itself. True when it found an end.
bool ActOnEnd(int slot);
