/*
 * Closes a handle and, on failure, takes the error number before WriteLogf runs, since logging may
 * make calls that replace it.
 */
#include "log/logged_close.h"

#include "log/log.h"

void CloseHandleLogged(os::Handle handle) {
    if (os::CloseHandle(handle)) return;
    uint32_t error = os::GetLastError();
    WriteLogf("CloseHandle failed, error code = %d", static_cast<int>(error));
}

void CloseServiceHandleLogged(os::Handle handle) {
    if (os::CloseServiceHandle(handle)) return;
    uint32_t error = os::GetLastError();
    WriteLogf("CloseServiceHandle failed, error code = %d", static_cast<int>(error));
}
