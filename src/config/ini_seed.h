// A first INI made from the example: the example's text with some keys of
// [Settings] given values, so that the administrator starts from its
// comments while the service it names is the one being installed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using IniSetting = std::pair<std::string, std::string>;  // key, value

// The text with each key set in [Settings] (found as the lookup finds
// sections and keys): the line the lookup reads for it rewritten in place,
// or, for a key it has not, a line added after the section's header in the
// order given. A text without [Settings] gets one at its start. Every other
// byte, comments and line ends included, stays as it was; added lines end
// as the text's first line does.
std::string SeededIni(std::string_view text, const std::vector<IniSetting>& settings);
