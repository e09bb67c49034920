// What every start of the executable does, as the service or as its own
// administration tool. Returns the process exit status: 0 when the run did
// what it was asked, 1 when it did not.
#pragma once

int ProgramMain(int argc, const char* const* argv);
