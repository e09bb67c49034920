// The one rule about consoles that a launch and a stop both follow: a
// program launched by the console run gets a console of its own, so that a
// Ctrl+C at the run's console reaches the run alone; the service, which has
// none, launches without.
#include "supervisor/console/own_consoles.h"

#include "supervisor/supervisor.h"

static bool OwnConsoles = false;  // set before the first launch

void GiveEachProgramItsConsole(bool own) { OwnConsoles = own; }

bool ProgramsHaveOwnConsoles() { return OwnConsoles; }
