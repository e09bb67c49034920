/*
 * Packs a protected blob into the text of one setting and unpacks it again, the prefix first and
 * the base64 after it. The prefix is matched with its case, unlike the names in the INI file.
 */
#include "config/protected_value.h"

#include <cstdint>
#include <cstring>

#include "config/base64.h"

constexpr size_t PrefixLength = sizeof ProtectedPrefix - 1;

bool IsProtectedValue(const char* value) { return std::strncmp(value, ProtectedPrefix, PrefixLength) == 0; }

bool FormatProtectedValue(const unsigned char* blob, size_t size, char value[TextRoom]) {
    value[0] = '\0';
    // The prefix takes 10 of the 499 characters, so at most 488 of base64 fit, which is 366 bytes
    // of blob.
    if (PrefixLength + Base64Length(size) >= static_cast<size_t>(TextRoom)) return false;
    std::memcpy(value, ProtectedPrefix, PrefixLength);
    EncodeBase64(blob, size, value + PrefixLength);
    return true;
}

bool DecodeProtectedValue(const char* value, unsigned char* blob, size_t room, size_t* size) {
    *size = 0;
    if (!IsProtectedValue(value)) return false;
    const char* text = value + PrefixLength;
    return DecodeBase64(text, std::strlen(text), blob, room, size) && *size > 0;
}

static uint32_t LittleEndianAt(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool HasProtectedBlobShape(const unsigned char* blob, size_t size) {
    constexpr size_t HeadLength = 4 + 16 + 4 + 16;
    // The size is tested first, because the second number is read at offset 20, after 4 + 16
    // bytes.
    return size >= HeadLength && LittleEndianAt(blob) == 1 && LittleEndianAt(blob + 20) == 1;
}
