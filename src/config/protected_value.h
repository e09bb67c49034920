// A "Password" kept out of the clear: "protected:" followed by the base64
// text of what the platform's data protection made of the password.
#pragma once

#include <cstddef>

#include "paths/paths.h"

constexpr char ProtectedPrefix[] = "protected:";

bool IsProtectedValue(const char* value);

// The value for a protected blob; false, value then empty, when it would
// pass the 499 characters that a setting can hold.
bool FormatProtectedValue(const unsigned char* blob, size_t size, char value[TextRoom]);

// The blob of a protected value into room bytes; false when the text after
// the prefix is no canonical base64, is empty, or decodes to more than room.
bool DecodeProtectedValue(const char* value, unsigned char* blob, size_t room, size_t* size);

// Whether a blob has the head the platform's data protection gives every
// blob, on Windows and under Wine alike: a version of 1, the provider's 16
// bytes, then a count of 1 master key and its 16 bytes.
bool HasProtectedBlobShape(const unsigned char* blob, size_t size);
