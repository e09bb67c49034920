// What a program's environment is, as a pure rule over three lists of
// "NAME=value" texts: the service's own environment, then [Environment], then
// the slot's "[ProcessN Environment]", line by line.
#pragma once

#include <string>
#include <vector>

struct EnvironmentVariable {
    std::string name;   // as the line that set it last wrote it
    std::string value;  // expanded; a protected value as written
    bool isProtected;   // its value begins with "protected:"
};

// The longest environment block, in characters, every null included.
constexpr size_t EnvironmentLimit = 32767;

// A later line wins over an earlier one of the same name, names compared
// without regard to ASCII case; a line with an empty value removes the
// variable; a line without '=' or with nothing before it sets nothing. In a
// plain value, "%NAME%" is replaced by the value that NAME has at that
// point; a name not defined (or one whose value is protected, which is never
// copied into another) stays as written, its closing '%' free to open the
// next reference, as ExpandEnvironmentStringsA does. A protected value is
// taken as written, without expansion. The service's own variables are taken
// as they are, "=C:=C:\" included. The result is sorted by name without regard
// to case, as Windows keeps a block.
std::vector<EnvironmentVariable> BuildEnvironment(const std::vector<std::string>& own,
                                                  const std::vector<std::string>& common,
                                                  const std::vector<std::string>& slot);

// "%NAME%" references in value, replaced from variables by the rule above.
// An expansion is cut at EnvironmentLimit + 1 characters: one that long can
// only be refused, and lines that double the one before would otherwise
// grow without bound.
std::string ExpandReferences(const std::string& value, const std::vector<EnvironmentVariable>& variables);
