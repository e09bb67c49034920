// A "Password" setting as the launch reads it: any text of up to 499
// characters. Only "protected:" and a canonical, non-empty base64 text that
// fits the room decode, and what decodes formats back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/protected_value.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.substr(0, value.find('\0')).substr(0, TextRoom - 1);

    // A room as the launch gives one, and a small one that many texts pass.
    for (size_t room : {size_t{TextRoom}, size_t{8}}) {
        std::vector<unsigned char> blob(room);
        size_t decoded = 12345;
        if (DecodeProtectedValue(value.c_str(), blob.data(), room, &decoded)) {
            FUZZ_CHECK(IsProtectedValue(value.c_str()));
            FUZZ_CHECK(decoded > 0 && decoded <= room);
            char again[TextRoom];
            FUZZ_CHECK(FormatProtectedValue(blob.data(), decoded, again));
            FUZZ_CHECK(value == again);
        } else {
            FUZZ_CHECK(decoded == 0);
        }
    }
    return 0;
}
