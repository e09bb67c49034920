// An account slot's password in the clear, right before its logon.
#pragma once

#include "paths/paths.h"

// Replaces a protected "Password" value in password by the clear password; a
// plain value is left as it is. Returns 0, having logged the failure, when
// the value cannot be decoded or unprotected; password then still holds the
// protected value. The caller wipes password after the logon.
int RevealPassword(int slot, char password[TextRoom]);
