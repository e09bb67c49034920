// The INI file's own text, parsed as the platform's profile lookup reads it
// (measured under Wine): the lookup answers one key at a time and cannot
// show what the configuration check must see, such as a key given twice, a
// section that nothing reads or a value longer than 499 characters.
//
// The rules: a UTF-8 byte-order mark is read as if absent and a file that
// starts with the UTF-16LE one is read as UTF-16LE; lines end at CR or LF;
// white space around a line, a name or a value is dropped; "[name]" starts a
// section (the name runs to the last ']' on the line, anything after it is
// ignored, and a '[' line without ']' is ignored as a whole); "key=value"
// splits at the first '='; a value enclosed as a whole in double or single
// quotes loses them; lines before the first section belong to a section with
// the empty name. Names match without regard to ASCII case, and of a section
// or a key given twice only the first is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
    int line;           // counting from 1
    std::string name;   // the key, or the whole line when it is not a setting
    std::string value;  // as the lookup returns it, before its cut to 499 characters
    bool isSetting;     // false for a line without '=': the lookup never reads it
    // The line as a whole section's lookup returns it: blanks around the
    // name and the value dropped, quotes kept.
    std::string text;
};

struct IniSection {
    int line;  // of its header; 0 for the lines before the first header
    std::string name;
    std::vector<IniEntry> entries;  // in file order, comments left out
};

struct IniText {
    bool utf8ByteOrderMark;
    std::vector<IniSection> sections;  // in file order, every header as written
    // The first byte that no text file holds (NUL, a control character other
    // than white space and Control-Z, DEL) and its line; line 0: none.
    int foreignLine = 0;
    unsigned char foreignByte = 0;
};

IniText ParseIniText(std::string_view bytes);

bool SameIniName(std::string_view a, std::string_view b);
