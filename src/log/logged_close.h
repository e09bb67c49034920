// Closing a handle is the last step of what uses it, and a failure changes
// nothing for the caller; it is logged all the same, since it means a handle
// lost to the process, or one closed twice.
#pragma once

#include "platform/platform.h"

void CloseHandleLogged(os::Handle handle);
void CloseServiceHandleLogged(os::Handle handle);
