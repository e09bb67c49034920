// Whether each program gets a console of its own (own_consoles.cpp): set by
// GiveEachProgramItsConsole of supervisor.h, for the console run.
#pragma once

bool ProgramsHaveOwnConsoles();
