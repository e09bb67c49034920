// Whether a program's output holds a line with a given text, read chunk by
// chunk as the capture receives it. Pure.
#pragma once

#include <cstddef>
#include <string>

// text: not empty, without a line break (an INI value has none). carry: the
// end of the line the previous chunks left unfinished, as much of it as a
// match across chunks needs; kept here between calls. True once a line
// holds text.
bool OutputLineHolds(const std::string& text, std::string* carry, const char* data, size_t length);
