// Base64 (RFC 4648, the standard alphabet, with padding) over bytes: how a
// protected password is written into the INI file, which holds text only.
#pragma once

#include <cstddef>

// The length of the text for size bytes, without a terminating null.
constexpr size_t Base64Length(size_t size) { return (size + 2) / 3 * 4; }

// Writes Base64Length(size) characters and a terminating null to text.
void EncodeBase64(const unsigned char* data, size_t size, char* text);

// Decodes the length characters of text into data, which has room bytes.
// Only the canonical form is taken: a multiple of four characters from the
// alphabet, "=" only as the padding at the end, and zero bits where padding
// leaves bits over, so each byte string has exactly one text. Returns false,
// *size then 0, for any other text, and when the bytes would not fit.
bool DecodeBase64(const char* text, size_t length, unsigned char* data, size_t room, size_t* size);
