// Compiled by two tests with KEY set to a name: a lookup of a known key
// compiles, a lookup of a name that is not in the table of known keys must not.
#include "config/config.h"

void LookUp(char value[TextRoom]) { GetConfigText("Settings", KEY, value); }
