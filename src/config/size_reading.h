// A size as a setting gives it: "512M", "2G", "65536". Pure: the memory
// limit of a launch, "-t" and the looks at memory read sizes the same way.
#pragma once

#include <cstdint>
#include <string>

// Decimal digits, then optionally K, M, G or T (1024, 1024^2, ... bytes) and
// a B after it ("512M", "512MB", "512mb"), blanks around the whole allowed;
// digits alone are bytes. False for anything else (the empty text, a
// fraction, a sign, another unit) and for a size past 64 bits.
bool ReadSize(const char* text, uint64_t* bytes);

// bytes in the largest of KiB, MiB, GiB and TiB that divides it ("512 MiB"),
// or in bytes ("1000 bytes").
std::string FormatSize(uint64_t bytes);
