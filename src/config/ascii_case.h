// Names in the INI file and paths compare as Windows compares them: ASCII
// letters without regard to case, every other byte as it is.
#pragma once

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
