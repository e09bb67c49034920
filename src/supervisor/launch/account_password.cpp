// An account slot's password, unprotected right before its logon.
#include "supervisor/launch/account_password.h"

#include "config/protected_value.h"
#include "config/unprotect_value.h"
#include "log/log.h"
#include "platform/platform.h"

int RevealPassword(int slot, char password[TextRoom]) {
    if (!IsProtectedValue(password)) return 1;
    uint32_t error = 0;
    int revealed = UnprotectValue(password, password, &error);
    if (!revealed)
        WriteLogf("Password of process %d cannot be unprotected, error code = %d", slot, static_cast<int>(error));
    return revealed;
}
