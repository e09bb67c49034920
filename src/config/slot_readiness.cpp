#include "config/slot_readiness.h"

#include <cstring>

#include "config/ascii_case.h"

namespace {

// Whether value begins with the form's name, in any ASCII case; *rest is what follows it.
bool StartsWithForm(const char* value, const char* form, const char** rest) {
    // Only value is folded, so form has to be given in lower case.
    size_t length = std::strlen(form);
    for (size_t i = 0; i < length; ++i)
        if (value[i] == '\0' || AsciiLower(value[i]) != form[i]) return false;
    *rest = value + length;
    return true;
}

// A whole decimal number from first to last, at most limit.
bool ReadDecimal(const char* first, const char* last, uint64_t limit, uint64_t* number) {
    if (first == last) return false;
    uint64_t n = 0;
    for (const char* at = first; at != last; ++at) {
        if (*at < '0' || *at > '9') return false;
        n = n * 10 + static_cast<uint64_t>(*at - '0');
        // Tested after each digit, so n is within limit whenever it is multiplied again, and 64
        // bits cannot overflow with the 32-bit limits used here.
        if (n > limit) return false;
    }
    *number = n;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

ReadyRule ParseReadyWhen(const char* value) {
    ReadyRule rule{ReadyKind::None, 0, {}};
    if (value[0] == '\0') return rule;
    // Stands unless a form below matches in full, so "port:0", "file:" and "exited now" all come
    // out as Invalid.
    rule.kind = ReadyKind::Invalid;
    const char* rest = nullptr;
    if (StartsWithForm(value, "port:", &rest)) {
        uint64_t port = 0;
        if (ReadDecimal(rest, rest + std::strlen(rest), 65535, &port) && port >= 1) {
            rule.kind = ReadyKind::Port;
            rule.port = static_cast<uint32_t>(port);
        }
    } else if (StartsWithForm(value, "file:", &rest)) {
        if (*rest != '\0') rule.kind = ReadyKind::File, rule.text = rest;
    } else if (StartsWithForm(value, "output:", &rest)) {
        if (*rest != '\0') rule.kind = ReadyKind::Output, rule.text = rest;
    } else if (StartsWithForm(value, "exited", &rest) && *rest == '\0') {
        rule.kind = ReadyKind::Exited;
    }
    return rule;
}

ReadyRule ParseAliveWhen(const char* value) {
    ReadyRule rule = ParseReadyWhen(value);
    if (rule.kind == ReadyKind::Exited) rule.kind = ReadyKind::Invalid;
    return rule;
}

bool ParseDoneExitCodes(const char* value, DoneCodes* codes, std::string* bad) {
    codes->count = 0;
    bool whole = true;
    const char* at = value;
    while (*at != '\0') {
        const char* end = std::strchr(at, ',');
        if (end == nullptr) end = at + std::strlen(at);
        const char* first = at;
        const char* last = end;
        while (first < last && IsBlank(*first)) ++first;
        while (last > first && IsBlank(last[-1])) --last;
        bool negative = first < last && *first == '-';
        uint64_t number = 0;
        bool read = ReadDecimal(first + (negative ? 1 : 0), last, negative ? 2147483648u : UINT32_MAX, &number);
        if (read && codes->count < MaxDoneCodes) {
            // Exit codes are unsigned, so "-1" is stored as 4294967295. The limit above lets
            // negative entries reach down to the signed 32-bit minimum.
            codes->codes[codes->count++] = negative ? static_cast<uint32_t>(0 - number) : static_cast<uint32_t>(number);
        } else {
            // Only the first bad entry is handed back; a readable one past MaxDoneCodes counts as
            // bad too.
            if (whole && bad != nullptr) *bad = std::string(first, last);
            whole = false;
        }
        at = *end == ',' ? end + 1 : end;
        // A closing comma leaves an empty entry behind it.
        if (*end == ',' && *at == '\0') {
            if (whole && bad != nullptr) *bad = "";
            whole = false;
        }
    }
    return whole;
}

// A listed code is done even when the slot restarts, while an unlisted 0 is done only when it does
// not. With 3 listed, both 0 and 3 are done without restart, and 3 alone with it.
bool IsDoneExit(bool restart, uint32_t exitCode, const DoneCodes& codes) {
    for (int i = 0; i < codes.count; ++i)
        if (codes.codes[i] == exitCode) return true;
    return !restart && exitCode == 0;
}
