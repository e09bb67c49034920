// The integer and yes-flag readings of any setting's text: never a read past
// the terminating null, no undefined behaviour in the arithmetic (the
// sanitizers see both), and the integer agrees with the C library's reading
// wherever that cannot overflow.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    int32_t value = ReadInteger(text.c_str());

    // strtoll takes the same white space, sign and digits; with up to 18
    // digits it cannot overflow, and the reading wraps modulo 2^32.
    size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start != std::string::npos && (text[start] == '+' || text[start] == '-')) ++start;
    size_t digits = start == std::string::npos ? 0 : text.find_first_not_of("0123456789", start);
    if (start != std::string::npos && digits == std::string::npos) digits = text.size();
    if (start != std::string::npos && digits - start <= 18) {
        errno = 0;
        long long expected = std::strtoll(text.c_str(), nullptr, 10);
        FUZZ_CHECK(errno == 0);
        FUZZ_CHECK(value == static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(expected))));
    }

    bool yes = ReadYesFlag(text.c_str());
    FUZZ_CHECK(yes == (!text.empty() && (text[0] == '1' || text[0] == 'Y' || text[0] == 'y')));
    return 0;
}
