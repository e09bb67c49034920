// A protected value is unprotected only for the call that needs it, and its
// clear form is copied only into the caller's buffer: the platform's result
// is wiped before it is given back.
#include "config/unprotect_value.h"

#include <cstring>

#include "config/protected_value.h"
#include "platform/platform.h"

int UnprotectValue(const char* value, char clear[TextRoom], uint32_t* error) {
    unsigned char blob[TextRoom];
    size_t size = 0;
    if (!DecodeProtectedValue(value, blob, sizeof blob, &size)) {
        *error = os::ERROR_INVALID_DATA;
        return 0;
    }
    os::DataBlob in{static_cast<uint32_t>(size), blob};
    os::DataBlob out{0, nullptr};
    if (!os::CryptUnprotectData(&in, os::CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        *error = os::GetLastError();
        return 0;
    }
    // A value that "-p" made fits and holds no null; anything else would be
    // cut short where it is used, and so it is refused as invalid.
    bool usable = out.cbData < static_cast<uint32_t>(TextRoom) &&
                  (out.cbData == 0 || std::memchr(out.pbData, '\0', out.cbData) == nullptr);
    if (usable) {
        if (out.cbData > 0) std::memcpy(clear, out.pbData, out.cbData);
        clear[out.cbData] = '\0';
    }
    if (out.pbData != nullptr) {
        os::WipeMemory(out.pbData, out.cbData);
        os::LocalFree(out.pbData);
    }
    if (!usable) *error = os::ERROR_INVALID_DATA;
    return usable ? 1 : 0;
}
