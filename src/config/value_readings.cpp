#include "config/config.h"

int32_t ReadInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Unsigned arithmetic wraps without undefined behaviour; the conversion
    // back to signed is modular.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool ReadYesFlag(const char* text) { return text[0] == '1' || text[0] == 'Y' || text[0] == 'y'; }
