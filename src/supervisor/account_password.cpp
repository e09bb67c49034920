// A protected password is unprotected only for the logon that needs it, and
// its clear form is copied only into the caller's buffer: the platform's
// result is wiped before it is given back.
#include "supervisor/account_password.h"

#include <cstring>

#include "config/protected_value.h"
#include "log/log.h"
#include "platform/platform.h"

static int Unrevealed(int slot, uint32_t error) {
    WriteLogf("Password of process %d cannot be unprotected, error code = %d", slot, static_cast<int>(error));
    return 0;
}

int RevealPassword(int slot, char password[TextRoom]) {
    if (!IsProtectedValue(password)) return 1;
    unsigned char blob[TextRoom];
    size_t size = 0;
    if (!DecodeProtectedValue(password, blob, sizeof blob, &size)) return Unrevealed(slot, os::ERROR_INVALID_DATA);

    os::DataBlob in{static_cast<uint32_t>(size), blob};
    os::DataBlob clear{0, nullptr};
    if (!os::CryptUnprotectData(&in, os::CRYPTPROTECT_UI_FORBIDDEN, &clear))
        return Unrevealed(slot, os::GetLastError());
    // A password that "-p" made fits and holds no null; anything else would
    // be cut short at the logon, and so it is refused as invalid.
    bool usable = clear.cbData < static_cast<uint32_t>(TextRoom) &&
                  (clear.cbData == 0 || std::memchr(clear.pbData, '\0', clear.cbData) == nullptr);
    if (usable) {
        if (clear.cbData > 0) std::memcpy(password, clear.pbData, clear.cbData);
        password[clear.cbData] = '\0';
    }
    if (clear.pbData != nullptr) {
        os::WipeMemory(clear.pbData, clear.cbData);
        os::LocalFree(clear.pbData);
    }
    return usable ? 1 : Unrevealed(slot, os::ERROR_INVALID_DATA);
}
