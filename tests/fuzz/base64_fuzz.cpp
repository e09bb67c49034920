// The base64 of a protected password, as read from an INI file anyone may
// have edited. Any text that decodes is the one canonical text of its bytes,
// a decoding never writes past the room it was given, and any bytes encode to
// a text that decodes back to them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/base64.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the room, so that too small a room is tried too.
    size_t room = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;

    // Exactly room bytes, so that the address sanitizer sees any overrun.
    std::vector<unsigned char> bytes(room);
    size_t decoded = 12345;
    if (DecodeBase64(text, length, bytes.data(), room, &decoded)) {
        FUZZ_CHECK(decoded <= room);
        std::vector<char> again(Base64Length(decoded) + 1);
        EncodeBase64(bytes.data(), decoded, again.data());
        FUZZ_CHECK(std::strlen(again.data()) == length && std::memcmp(again.data(), text, length) == 0);
    } else {
        FUZZ_CHECK(decoded == 0);
    }

    // The other way: the input's bytes encoded, then decoded.
    std::vector<char> encoded(Base64Length(length) + 1);
    EncodeBase64(reinterpret_cast<const unsigned char*>(text), length, encoded.data());
    FUZZ_CHECK(std::strlen(encoded.data()) == Base64Length(length));
    std::vector<unsigned char> back(length);
    size_t backSize = 0;
    FUZZ_CHECK(DecodeBase64(encoded.data(), Base64Length(length), back.data(), length, &backSize));
    FUZZ_CHECK(backSize == length && std::equal(back.begin(), back.end(), data + 1));
    return 0;
}
