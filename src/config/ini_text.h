// The INI file's own text, parsed as the platform's profile lookup reads it
// (measured under Wine): the lookup answers one key at a time and cannot
// show what the configuration check must see, such as a key given twice, a
// section that nothing reads or a value longer than 499 characters.
//
// The rules: a UTF-8 byte-order mark is read as if absent and a file that
// starts with a UTF-16 one is read as UTF-16; lines end at CR or LF; white
// space around a line, a name or a value is dropped; "[name]" starts a
// section (the name runs to the last ']' on the line, anything after it is
// ignored; a '[' line without ']' is a line of the section it stands in);
// "key=value" splits at the first '='; a value enclosed as a whole in double
// or single quotes loses them; lines before the first section belong to a
// section with the empty name; of lines with an empty name, one right after
// another is dropped; a null byte ends a name or a value. Names match without
// regard to ASCII case, and of a section or a key given twice only the first
// is read, a line without '=' counting as its key's first. Each rule was
// measured under Wine: tests/e2e/test_ini_reader.py holds the lookups below
// to the platform's over the fuzz corpus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
    int line;           // counting from 1
    std::string name;   // the key, or the whole line when it is not a setting
    std::string value;  // as the lookup returns it, before its cut to 499 characters
    std::string rawValue;  // blanks around it dropped, quotes kept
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
    // Whether IniLookup and IniSectionLines answer exactly as the platform:
    // not for a UTF-8 or UTF-16 text with characters past ASCII, which the
    // platform passes through the ANSI code page. A caller then asks it.
    bool exact;
    std::vector<IniSection> sections;  // in file order, every header as written
    // The first byte that no text file holds (NUL, a control character other
    // than white space and Control-Z, DEL) and its line; line 0: none.
    int foreignLine = 0;
    unsigned char foreignByte = 0;
};

IniText ParseIniText(std::string_view bytes);

// What GetPrivateProfileStringA answers for key in section with a room of
// room characters: the value of the first key of that name in the first
// section of that name, or defaultValue when there is none or it is a line
// without '='; a value (or the default) enclosed in matching quotes loses
// them, and the answer is cut to room - 1 characters.
std::string IniLookup(const IniText& ini, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t room);
// IniLookup's value when a key answers, false when the default would.
bool IniFind(const IniText& ini, std::string_view section, std::string_view key, size_t room, std::string* value);
// The lines GetPrivateProfileSectionA answers for a section, before its cut
// to the room: each "name=value" (quotes kept) or a line without '=' alone.
// None for a missing or empty section.
std::vector<std::string> IniSectionLines(const IniText& ini, std::string_view section);

bool SameIniName(std::string_view a, std::string_view b);
