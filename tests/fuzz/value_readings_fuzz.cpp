// The integer and yes-flag readings of any setting's text: never a read past
// the terminating null, no undefined behaviour in the arithmetic (the
// sanitizers see both), and the integer is the C library's reading held to
// the signed 32-bit range; a whole number is one that strtoll takes whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    // strtoll takes the same white space, sign and digits, and past its own
    // range is held at its limits, which the clamp takes to ours.
    long long expected = std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX);
    FUZZ_CHECK(ReadInteger(text.c_str()) == expected);

    // A number as a whole: digits that strtoll takes, and only white space after them.
    char* end = nullptr;
    std::strtoll(text.c_str(), &end, 10);
    bool whole = end != text.c_str() && std::all_of(static_cast<const char*>(end), text.c_str() + text.size(),
                                                    [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    FUZZ_CHECK(IsWholeNumber(text.c_str()) == whole);

    bool yes = ReadYesFlag(text.c_str());
    FUZZ_CHECK(yes == (!text.empty() && (text[0] == '1' || text[0] == 'Y' || text[0] == 'y')));
    return 0;
}
