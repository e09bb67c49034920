// The clear form of a protected value (unprotect_value.cpp), right before
// the call that needs it: an account slot's password before its logon, an
// environment variable before its launch, and "-t"'s check that it can be.
#pragma once

#include <cstdint>

#include "paths/paths.h"

// The clear text of a protected value into clear. Returns 0 with *error set
// (13 for a value that is no protected one's form, or whose clear text would
// not fit or holds a null) when it cannot be unprotected; clear is then
// untouched. value is read in full before clear is written, so the two may
// be one buffer. Every other copy of the clear text that it makes is wiped before it
// returns: the caller wipes clear.
int UnprotectValue(const char* value, char clear[TextRoom], uint32_t* error);
