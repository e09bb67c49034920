// An INI text put in the double twice over: as the file's bytes, which the
// configuration check reads whole, and as the values the platform's profile
// lookup answers, which every other reader sees.
#pragma once

#include <string>

#include "paths/paths.h"

// At the live INI's path unless another is given.
void WriteIniText(const std::string& text, const std::string& path = IniPath);
