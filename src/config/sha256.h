// SHA-256 (FIPS 180-4) of a text, for the launch digest: a change of any
// setting must change it, and a digest that decides restarts must not let two
// settings share one by chance.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<uint8_t, 32> Sha256(std::string_view data);
// The digest in lower-case hexadecimal, 64 characters.
std::string Sha256Hex(std::string_view data);
