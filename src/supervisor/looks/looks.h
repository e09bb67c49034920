// The looks' thread: the periodic looks at running programs (planned
// restarts), on one thread that sleeps until the earliest look is due and is
// made only when a launch first plans one. What a look decides to restart
// goes to the control worker, in order with every other request.
#pragma once

// From here on a launch that plans a look wakes the thread, which the first
// such launch makes: a run that plans none pays for nothing. Before the
// first launch.
void StartLooks();
// Ends the thread, if one was made, and waits for it (and for a restart it
// carries out itself, without a worker). Before the control worker ends, so
// that no look hands it a restart after.
void EndLooks();
