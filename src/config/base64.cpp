/*
 * Turns bytes into base64 text and back, three bytes to four characters at a time, by way of a
 * 24-bit group. The encoder leaves it to its caller to provide the room, while the decoder checks
 * the length, the padding and the room before it writes a byte. The single byte 4D gives "TQ=="
 * and comes back as 4D.
 */
#include "config/base64.h"

#include <cstdint>

static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits of an alphabet character, or -1.
static int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void EncodeBase64(const unsigned char* data, size_t size, char* text) {
    for (size_t i = 0; i < size; i += 3) {
        size_t left = size - i;
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (left > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (left > 2) group |= data[i + 2];
        *text++ = Alphabet[group >> 18];
        *text++ = Alphabet[(group >> 12) & 63];
        *text++ = left > 1 ? Alphabet[(group >> 6) & 63] : '=';
        *text++ = left > 2 ? Alphabet[group & 63] : '=';
    }
    *text = '\0';
}

bool DecodeBase64(const char* text, size_t length, unsigned char* data, size_t room, size_t* size) {
    *size = 0;
    if (length % 4 != 0) return false;
    size_t padding = 0;
    // "TQ==" has padding 2 and decodes to 4 / 4 * 3 - 2 = 1 byte. Empty text skips this, has no
    // group to decode and gives true with zero bytes.
    if (length > 0 && text[length - 1] == '=') padding = text[length - 2] == '=' ? 2 : 1;
    size_t decoded = length / 4 * 3 - padding;
    if (decoded > room) return false;
    size_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        bool last = i + 4 == length;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Only the padding places of the last group count as zero; an '=' anywhere else has no
            // sextet and fails the text. *size stays 0 then, though earlier groups may already
            // stand in data.
            int sextet = last && k >= 4 - padding ? 0 : SextetOf(text[i + k]);
            if (sextet < 0) return false;
            group = group << 6 | static_cast<uint32_t>(sextet);
        }
        // Bits that padding leaves over must be zero, or two texts would
        // give the same bytes.
        if ((padding == 1 && last && (group & 0xFF) != 0) || (padding == 2 && last && (group & 0xFFFF) != 0))
            return false;
        data[written++] = static_cast<unsigned char>(group >> 16);
        if (!last || padding < 2) data[written++] = static_cast<unsigned char>(group >> 8);
        if (!last || padding < 1) data[written++] = static_cast<unsigned char>(group);
    }
    *size = written;
    return true;
}
